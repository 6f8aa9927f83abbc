#pragma once

#include <filesystem>

#include "store/known_files.h"
#include "sync/plan.h"

namespace porvik {

class LibraryDb;

// Looks at what already lies where each file of plan.to_download goes, before anything is fetched.
// A plain file that the index records at that place and that still looks as it did when verified
// is ours: the download may replace it (plan.replaceable). Any other plain file is hashed once: when
// it already holds the sound (a reinstall, a copied library), it is adopted: its row and its look
// are written, it counts as up to date and nothing is fetched; otherwise it is the user's, and it is
// kept aside when the download is placed. Files are hashed a few at a time.
void adopt_found_files(SyncPlan& plan, const std::filesystem::path& folder, const KnownFiles& known,
                       LibraryDb& db);

}  // namespace porvik

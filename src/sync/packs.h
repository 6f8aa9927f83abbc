#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/json.h"

namespace porvik {

struct Library;

inline constexpr std::string_view kUnknownPackFormat = "No pack named {} in your library.";
inline constexpr std::string_view kPackChangeAtNextSyncText =
    "A sync is running: the change takes effect at the next sync.";

// The library's packs, sorted by code, each as {code, files, bytes, localFiles, localBytes, keep}: its
// sounds in the library as the last sync saw them, what of it the index records on this computer, and
// whether the user keeps it here (every pack is kept unless turned off). A pack turned off that left
// the library is listed while it has files here. Empty before the first sync.
Json library_packs(Library& lib);

// What turning a pack off did at once: the files removed and their bytes; `pending` when a sync or
// check was running, so the files go at the start of the next run instead.
struct PackChange {
  std::uint64_t removed_files = 0;
  std::uint64_t freed_bytes = 0;
  bool pending = false;

  Json to_json() const;
};

// Keeps the pack on this computer or not. Turning it off removes its synced files (only those still
// as the sync verified them; a file changed since is the user's and stays, untracked) and their rows,
// and the folders they leave empty; the sync then skips the pack. Turning it on fetches it at the next
// sync. The choice is stored in the index. Refused with kUnknownPackFormat for a code that is neither
// in the library nor on this computer.
[[nodiscard]] std::expected<PackChange, std::string> set_pack_kept(Library& lib, const std::string& pack,
                                                                   bool keep);

// What the library takes here and what is free there, with the last run's notes:
// {usedBytes, files, freeBytes, room, held}.
Json library_space(Library& lib);

}  // namespace porvik

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "store/records.h"

namespace porvik {

struct SyncPlan;

// The failure line's message of a file the run did not start for lack of space on the disk.
inline constexpr std::string_view kNotEnoughSpaceText = "not enough space";

// The space of the file system a folder is on.
struct DiskSpace {
  std::uint64_t capacity = 0;
  std::uint64_t available = 0;  // what this user may still write
};

// The space where `folder` is, or where it will be made (its nearest existing parent); nothing when
// the system cannot tell.
std::optional<DiskSpace> disk_space(const std::filesystem::path& folder);

// What a sync leaves free for the rest of the computer: the larger of 1 GiB and 2 % of the disk, but
// never more than a tenth of it (a small disk, a test's file system).
std::uint64_t reserve_for(std::uint64_t capacity);

// Files a run left out because they did not fit: how much more they need than there was, and what was
// free when it looked.
struct RoomShortfall {
  std::uint64_t needed_bytes = 0;
  std::uint64_t free_bytes = 0;

  Json to_json() const;
  bool operator==(const RoomShortfall&) const = default;
};

// {files, bytes} of sounds held back from removal, or null.
Json held_json(const std::optional<FileTotals>& held);

// Takes from the plan's downloads those that do not fit in `space` above the reserve: walking them in
// the manifest's order, each file that still fits is kept, and each one that does not is left out
// (a smaller one after it may still fit). Every file counts with its whole size, even one that
// replaces a file of ours or continues a partial download: both are on the disk at once for a moment.
// Answers the files left out, in order, and the shortfall (nothing when all fit).
struct LeftOut {
  std::vector<ManifestFile> files;
  std::optional<RoomShortfall> shortfall;
};
LeftOut leave_out_what_does_not_fit(SyncPlan& plan, const DiskSpace& space);

}  // namespace porvik

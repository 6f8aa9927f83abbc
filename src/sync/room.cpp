/*
 * Measures the disk, sets a reserve aside and trims the plan's downloads to the room that remains,
 * in one pass that compacts the lists in place.
 */
#include "sync/room.h"

#include <algorithm>
#include <system_error>

#include "sync/plan.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kReserveFloor = std::uint64_t{1} << 30;  // 1 GiB
constexpr std::uint64_t kReservePercent = 2;
constexpr std::uint64_t kReserveCapDivisor = 10;

}  // namespace

std::optional<DiskSpace> disk_space(const fs::path& folder) {
  std::error_code ec;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    const auto info = fs::space(p, ec);
    if (!ec) return DiskSpace{info.capacity, info.available};
    // The top of a file system is its own parent, so the walk would never end without this.
    if (p == p.parent_path()) break;
  }
  return std::nullopt;
}

std::uint64_t reserve_for(std::uint64_t capacity) {
  // Dividing first keeps the product from overflowing. A 5 GB disk wants the 1 GiB floor, but the
  // cap below lowers it to 500 MB.
  const std::uint64_t wanted = std::max(kReserveFloor, capacity / 100 * kReservePercent);
  return std::min(wanted, capacity / kReserveCapDivisor);
}

Json RoomShortfall::to_json() const {
  Json o = Json::object();
  o["neededBytes"] = needed_bytes;
  o["freeBytes"] = free_bytes;
  return o;
}

Json held_json(const std::optional<FileTotals>& held) {
  if (!held) return nullptr;
  Json o = Json::object();
  o["files"] = held->files;
  o["bytes"] = held->bytes;
  return o;
}

LeftOut leave_out_what_does_not_fit(SyncPlan& plan, const DiskSpace& space) {
  const std::uint64_t reserve = reserve_for(space.capacity);
  // The values are unsigned: subtracting a larger reserve would wrap to a huge room, so it becomes
  // zero.
  std::uint64_t room = space.available > reserve ? space.available - reserve : 0;
  LeftOut out;
  std::uint64_t left_bytes = 0;
  std::size_t kept = 0;
  auto& files = plan.to_download;
  const bool paired = !plan.replaceable.empty();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].bytes <= room) {
      room -= files[i].bytes;
      // Skips moving an element onto itself, which could lose its contents.
      if (kept != i) {
        files[kept] = std::move(files[i]);
        // Each look must stay at its file's index.
        if (paired) plan.replaceable[kept] = std::move(plan.replaceable[i]);
      }
      ++kept;
      continue;
    }
    // With room for 10 and sizes 6, 5 and 4, the 5 is left out and the 4 still fits.
    left_bytes += files[i].bytes;
    out.files.push_back(std::move(files[i]));
  }
  files.erase(files.begin() + static_cast<std::ptrdiff_t>(kept), files.end());
  if (paired) plan.replaceable.resize(kept);
  if (!out.files.empty()) out.shortfall = RoomShortfall{left_bytes, space.available};
  return out;
}

}  // namespace porvik

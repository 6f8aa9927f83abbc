#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace porvik::cli {

// A byte count in megabytes of 1,000,000 bytes, with one decimal place below 10 MB.
inline std::string size_text(std::uint64_t bytes) {
  const double mb = static_cast<double>(bytes) / 1e6;
  return bytes < 10'000'000 ? fmt::format("{:.1f} MB", mb) : fmt::format("{:.0f} MB", mb);
}

// The same, in gigabytes with one decimal place from 1 GB on: the size of a library or a disk.
inline std::string space_text(std::uint64_t bytes) {
  if (bytes < 1'000'000'000) return size_text(bytes);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / 1e9);
}

// After a sync that left files out for lack of space, and one that kept sounds the service no longer
// lists (how many, their size).
inline constexpr const char* kRoomFormat =
    "Not enough space: the library needs %s more; %s is free on this disk. Choose another folder "
    "(porvikctl move FOLDER) or keep fewer packs (porvikctl packs, porvikctl keep PACK off).\n";
inline constexpr const char* kHeldFormat =
    "The library lists %llu fewer sounds (%s); none was removed. Remove them from this computer with "
    "porvikctl sync --remove-departed.\n";

}  // namespace porvik::cli

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace porvik::test {

// A ZIP archive made in memory, entry by entry, with the names and Unix modes given: also names and
// kinds an honest archiver would never write, to test what unpacking refuses.
struct ZipEntry {
  std::string name;
  std::string content;
  unsigned mode = 0100644;  // Unix type and permission bits; 0120777 makes a symbolic link
};

std::string make_zip(const std::vector<ZipEntry>& entries);

// An archive of one empty deflated member whose headers claim it holds `claimed` bytes once
// inflated (ZIP64 sizes, so any 64-bit claim can be written).
std::string make_zip_claiming(const std::string& name, std::uint64_t claimed);

}  // namespace porvik::test

#pragma once

// A made-up sound of the manifest and its file on disk, for the tests of the plan and its paths.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "store/records.h"
#include "sync/hashing.h"

namespace porvik::test {

inline ManifestFile sound(std::string id, std::string pack, std::string path, std::uint64_t bytes = 4) {
  ManifestFile f;
  f.sample_id = std::move(id);
  f.pack_code = std::move(pack);
  f.path = std::move(path);
  f.name = "Sound " + f.sample_id;
  f.type = "LOOP";
  f.instrument = "Drums";
  f.bytes = bytes;
  f.sha256 = sha256_hex(std::string(bytes, 'x'));  // what write_bytes puts on disk
  return f;
}

inline void write_bytes(const std::filesystem::path& p, std::size_t n) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << std::string(n, 'x');
}

}  // namespace porvik::test

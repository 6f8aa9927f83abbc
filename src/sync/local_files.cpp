#include "sync/local_files.h"

#include "app/state.h"

namespace porvik {

namespace {

template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json manifest_file_json(const ManifestFile& f) {
  Json o = Json::object();
  o["sampleId"] = f.sample_id;
  o["packCode"] = f.pack_code;
  o["path"] = f.path;
  o["name"] = f.name;
  o["type"] = f.type;
  o["instrument"] = f.instrument;
  o["bpm"] = optional_json(f.bpm);
  o["key"] = optional_json(f.key);
  o["bars"] = optional_json(f.bars);
  o["bytes"] = f.bytes;
  o["sha256"] = f.sha256;
  return o;
}

std::expected<Json, std::string> local_files(Library& lib) {
  auto rows = lib.db->list_files();
  if (!rows) return std::unexpected(rows.error());
  Json list = Json::array();
  for (const auto& row : *rows) {
    Json o = manifest_file_json(row.file);
    o["localPath"] = row.local_path;
    list.push_back(std::move(o));
  }
  return list;
}

}  // namespace porvik

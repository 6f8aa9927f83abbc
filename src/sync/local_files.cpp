#include "sync/local_files.h"

#include <charconv>

#include "app/state.h"
#include "common/json.h"

namespace porvik {

namespace {

template <typename Int>
void append_number(std::string& out, Int value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

template <typename Int>
void append_number(std::string& out, const std::optional<Int>& value) {
  if (value) {
    append_number(out, *value);
  } else {
    out += "null";
  }
}

}  // namespace

void append_local_file_json(std::string& out, const LocalFile& row) {
  const ManifestFile& f = row.file;
  out += R"({"sampleId":)";
  append_json_string(out, f.sample_id);
  out += R"(,"packCode":)";
  append_json_string(out, f.pack_code);
  out += R"(,"path":)";
  append_json_string(out, f.path);
  out += R"(,"name":)";
  append_json_string(out, f.name);
  out += R"(,"type":)";
  append_json_string(out, f.type);
  out += R"(,"instrument":)";
  append_json_string(out, f.instrument);
  out += R"(,"bpm":)";
  append_number(out, f.bpm);
  out += R"(,"key":)";
  if (f.key) {
    append_json_string(out, *f.key);
  } else {
    out += "null";
  }
  out += R"(,"bars":)";
  append_number(out, f.bars);
  out += R"(,"bytes":)";
  append_number(out, f.bytes);
  out += R"(,"sha256":)";
  append_json_string(out, f.sha256);
  out += R"(,"localPath":)";
  append_json_string(out, row.local_path);
  out += '}';
}

std::expected<std::string, std::string> local_files(Library& lib) {
  std::string text = "[";
  // About 330 bytes a row in a real library; room for all of them up front spares the copies (and the
  // twice-the-size peak) of a string that keeps growing. Untouched room costs no memory.
  text.reserve(64 + lib.db->file_count() * 512);
  auto visited = lib.db->visit_files([&](const LocalFile& row) {
    if (text.size() > 1) text += ',';
    append_local_file_json(text, row);
  });
  if (!visited) return std::unexpected(visited.error());
  text += ']';
  return text;
}

}  // namespace porvik

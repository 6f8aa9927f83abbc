#include "sync/local_files.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <type_traits>

#include "common/json.h"
#include "sync/library.h"

namespace porvik {

namespace {

void put(std::string& out, std::string_view text) {
  append_json_string(out, text);
}

template <typename Int>
  requires std::is_integral_v<Int>
void put(std::string& out, Int value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

template <typename T>
void put(std::string& out, const std::optional<T>& value) {
  if (value) {
    put(out, *value);
  } else {
    out += "null";
  }
}

// ,"name":value
template <typename T>
void member(std::string& out, std::string_view name, const T& value) {
  out += ",\"";
  out += name;
  out += "\":";
  put(out, value);
}

// Whether a row belongs to a pack the user keeps elsewhere: its file is on its way out (at the next
// sync, when one was running as the pack was turned off), so the browser no longer offers it.
class PackFilter {
 public:
  explicit PackFilter(Library& lib)
      : not_kept_(lib.db->packs_not_kept().value_or(std::vector<std::string>{})) {}
  bool hides(const LocalFile& row) const {
    return !not_kept_.empty() && std::ranges::binary_search(not_kept_, row.file.pack_code);
  }

 private:
  std::vector<std::string> not_kept_;  // sorted
};

}  // namespace

void append_local_file_json(std::string& out, const LocalFile& row) {
  const ManifestFile& f = row.file;
  out += R"({"sampleId":)";
  put(out, f.sample_id);
  member(out, "packCode", f.pack_code);
  member(out, "path", f.path);
  member(out, "name", f.name);
  member(out, "type", f.type);
  member(out, "instrument", f.instrument);
  member(out, "bpm", f.bpm);
  member(out, "key", f.key);
  member(out, "bars", f.bars);
  member(out, "bytes", f.bytes);
  member(out, "sha256", f.sha256);
  member(out, "localPath", row.local_path);
  out += '}';
}

std::expected<std::string, std::string> local_files(Library& lib) {
  std::string text = "[";
  // About 330 bytes a row in a real library; room for all of them up front spares the copies (and the
  // twice-the-size peak) of a string that keeps growing. Untouched room costs no memory.
  text.reserve(64 + lib.db->file_count() * 512);
  const PackFilter filter(lib);
  auto visited = lib.db->visit_files([&](const LocalFile& row) {
    if (filter.hides(row)) return;
    if (text.size() > 1) text += ',';
    append_local_file_json(text, row);
  });
  if (!visited) return std::unexpected(visited.error());
  text += ']';
  return text;
}

std::expected<void, std::string> write_local_files(Library& lib,
                                                   const std::function<void(std::string_view)>& write) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::string piece = "[";
  piece.reserve(kPiece + 4096);
  bool first = true;
  const PackFilter filter(lib);
  auto visited = lib.db->visit_files([&](const LocalFile& row) {
    if (filter.hides(row)) return;
    if (!first) piece += ',';
    first = false;
    append_local_file_json(piece, row);
    if (piece.size() >= kPiece) {
      write(piece);
      piece.clear();
    }
  });
  if (!visited) return std::unexpected(visited.error());
  piece += ']';
  write(piece);
  return {};
}

}  // namespace porvik

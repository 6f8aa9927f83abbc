// The manifest decoder against a second, plain reading of the same rules with nlohmann::json: both
// accept the same texts and give the same records. The text is also fed in pieces, as replies arrive,
// and must read exactly as when whole; and with the list cut into tiny windows it must still accept the
// same texts and give the same records. An entry whose destination the sync accepts must land inside the
// sync folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "menubar/file_grants.h"
#include "sync/manifest_decode.h"
#include "sync/plan_paths.h"

namespace {

using nlohmann::json;
using porvik::ManifestFile;

// The nesting the decoder's parser accepts.
constexpr std::size_t kMaxDepth = 1024;

struct Frame {
  bool object = false;
  bool checked = false;  // the root object or an entry of its "files": names must not repeat
  std::set<std::string> names;
  std::string last_key;
};

// Plain parse; names given twice are found with the parser's callback, only where the decoder
// forbids them (the root object and the entries), since it skips unknown members without looking.
std::optional<json> reference_parse(std::string_view text) {
  std::vector<Frame> stack;
  bool rejected = false;
  auto callback = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        Frame frame;
        frame.object = event == json::parse_event_t::object_start;
        if (frame.object) {
          frame.checked =
              stack.empty() || (stack.size() == 2 && !stack[1].object && stack[0].last_key == "files");
        }
        stack.push_back(std::move(frame));
        if (stack.size() > kMaxDepth) rejected = true;
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        stack.pop_back();
        break;
      case json::parse_event_t::key: {
        Frame& frame = stack.back();
        frame.last_key = parsed.get<std::string>();
        if (frame.checked && !frame.names.insert(frame.last_key).second) rejected = true;
        break;
      }
      default:
        break;
    }
    return true;
  };
  // nlohmann stops at a NUL byte as at the end of the text; JSON has no place for one.
  if (porvik::holds_nul_byte(text)) return std::nullopt;
  json value = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded() || rejected) return std::nullopt;
  return value;
}

bool integer_at_most(const json& v, std::uint64_t bound, std::int64_t& out) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > bound) return false;
    out = static_cast<std::int64_t>(v.get<std::uint64_t>());
    return true;
  }
  if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
    return true;
  }
  return false;
}

std::optional<std::vector<ManifestFile>> reference_decode(std::string_view text) {
  const auto doc = reference_parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto files = doc->find("files");
  if (files == doc->end() || !files->is_array()) return std::nullopt;
  if (files->size() > porvik::kMaxManifestFiles) return std::nullopt;
  std::vector<ManifestFile> manifest;
  for (const json& entry : *files) {
    if (!entry.is_object()) return std::nullopt;
    ManifestFile f;
    auto text_member = [&](const char* name, std::string& out) {
      const auto it = entry.find(name);
      if (it == entry.end() || !it->is_string()) return false;
      out = it->get<std::string>();
      return true;
    };
    if (!text_member("sampleId", f.sample_id) || !text_member("packCode", f.pack_code) ||
        !text_member("path", f.path) || !text_member("name", f.name) || !text_member("type", f.type) ||
        !text_member("instrument", f.instrument) || !text_member("sha256", f.sha256)) {
      return std::nullopt;
    }
    for (const auto& [name, out] : {std::pair{"bpm", &f.bpm}, std::pair{"bars", &f.bars}}) {
      const auto it = entry.find(name);
      if (it == entry.end() || it->is_null()) continue;
      std::int64_t n = 0;
      if (!integer_at_most(*it, std::numeric_limits<std::int64_t>::max(), n)) return std::nullopt;
      *out = n;
    }
    if (const auto key = entry.find("key"); key != entry.end() && !key->is_null()) {
      if (!key->is_string()) return std::nullopt;
      f.key = key->get<std::string>();
    }
    const auto bytes = entry.find("bytes");
    if (bytes == entry.end()) return std::nullopt;
    if (bytes->is_number_unsigned()) {
      f.bytes = bytes->get<std::uint64_t>();
    } else if (!(bytes->is_number_integer() && bytes->get<std::int64_t>() == 0)) {  // "-0"
      return std::nullopt;
    }
    manifest.push_back(std::move(f));
  }
  return manifest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = porvik::decode_manifest(text);

  // The cuts are drawn from the text itself, so a finding replays.
  const std::size_t piece = 1 + (size > 0 ? data[size / 2] % 17 : 0);
  const std::size_t window = 1 + (size > 0 ? data[size - 1] % 300 : 0);
  const auto read = [&](std::size_t window_size) {
    porvik::ManifestReader reader(0, window_size);
    for (std::size_t at = 0; at < size; at += piece) {
      if (auto fed = reader.feed(text.substr(at, piece)); !fed)
        return std::expected<porvik::Manifest, std::string>(std::unexpected(fed.error()));
    }
    return reader.finish();
  };
  const auto in_pieces = read(porvik::ManifestReader::kWindow);
  if (decoded.has_value() != in_pieces.has_value()) std::abort();
  if (decoded ? decoded->files() != in_pieces->files() : decoded.error() != in_pieces.error()) std::abort();
  const auto windowed = read(window);
  if (decoded.has_value() != windowed.has_value()) std::abort();
  if (decoded && decoded->files() != windowed->files()) std::abort();

  const auto reference = reference_decode(text);
  if (decoded.has_value() != reference.has_value()) std::abort();
  if (!decoded) return 0;
  const auto files = decoded->files();
  if (files != *reference) std::abort();

  const std::filesystem::path folder = "/sync/Velmora";
  for (const auto& file : files) {
    if (porvik::destination_problem(file)) continue;
    const auto dest = porvik::destination(folder, file).lexically_normal();
    if (!porvik::is_within(dest, folder)) std::abort();
  }
  return 0;
}

#include "audition/summary_cache.h"

#include <fstream>

#include "audition/sound_summary.h"
#include "base/app_handle.h"
#include "common/json.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// Files up to this size are read in one go; larger ones (stems) piece by piece.
constexpr std::uint64_t kWholeFileBytes = 4 << 20;

bool is_sha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Whether `path` names something inside `folder`, judged on the text alone (no `..` steps).
bool inside(const fs::path& path, const fs::path& folder) {
  if (!path.is_absolute() || folder.empty()) return false;
  auto p = path.begin();
  for (const auto& part : folder) {
    if (part.empty()) continue;
    while (p != path.end() && p->empty()) ++p;
    if (p == path.end() || *p != part) return false;
    ++p;
  }
  bool any = false;
  for (; p != path.end(); ++p) {
    if (*p == ".." || *p == ".") return false;
    if (!p->empty()) any = true;
  }
  return any;
}

std::optional<std::string> read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const auto size = in.tellg();
  if (size < 0) return std::nullopt;
  std::string bytes(std::size_t(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

// A file read where the reader asks; remembers whether the system failed a read, so that such a file
// is not cached as having no picture.
class FileSource : public ByteSource {
 public:
  explicit FileSource(const fs::path& file) : in_(file, std::ios::binary | std::ios::ate) {
    if (!in_) return;
    const auto end = in_.tellg();
    if (end < 0) return;
    size_ = std::uint64_t(end);
    open_ = true;
  }
  bool open() const { return open_; }
  bool failed() const { return failed_; }
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t at, std::size_t n, unsigned char* out) override {
    if (at > size_ || n > size_ - at) return false;
    if (at != position_) {
      in_.clear();
      in_.seekg(std::streamoff(at));
    }
    if (!in_.read(reinterpret_cast<char*>(out), std::streamsize(n))) {
      failed_ = true;
      position_ = ~std::uint64_t(0);
      return false;
    }
    position_ = at + n;
    return true;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = ~std::uint64_t(0);
  bool open_ = false;
  bool failed_ = false;
};

// A cache file written straight under its name, without a temporary file or a flush to the disk: losing
// one to a power cut only costs a second reading, and no part of a summary's text parses by itself (an
// object's braces are open until its last byte, and no prefix of `null` is JSON), so a reader that meets
// one half written, or torn, makes it again. Two writers of one content write the same bytes. The
// folder is made only when the file cannot be opened without it: most pictures go into one that is there.
void store(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    out.open(path, std::ios::binary | std::ios::trunc);
    if (!out) return;
  }
  out.write(text.data(), std::streamsize(text.size()));
  out.close();
  if (!out.good()) {
    std::error_code ec;
    fs::remove(path, ec);
  }
}

std::optional<std::string> load(const fs::path& path) {
  auto text = read_whole(path);
  if (!text || text->empty()) return std::nullopt;
  // Only what parses and has one of the two shapes counts; anything else is made again.
  auto value = parse_json_strict(*text);
  if (!value) return std::nullopt;
  if (value->is_null() ||
      (value->is_object() && value->size() == 1 && (value->contains("wave") || value->contains("roll"))))
    return text;
  return std::nullopt;
}

}  // namespace

fs::path summary_cache_path(const fs::path& cache_dir, std::string_view sha256) {
  return cache_dir / "summaries" / std::string(sha256.substr(0, 2)) / (std::string(sha256) + ".json");
}

std::string cached_summary(const fs::path& cache_dir, std::string_view sha256, const fs::path& file) {
  const fs::path cached = summary_cache_path(cache_dir, sha256);
  if (auto text = load(cached)) return std::move(*text);
  FileSource source(file);
  if (!source.open()) return "null";
  std::optional<SoundSummary> summary;
  if (source.size() <= kWholeFileBytes) {
    // Most sounds: one read, then the reader works in memory.
    std::string bytes(std::size_t(source.size()), '\0');
    if (!source.read(0, bytes.size(), reinterpret_cast<unsigned char*>(bytes.data()))) return "null";
    summary = read_sound_summary(bytes);
  } else {
    summary = read_sound_summary(source);
    if (source.failed()) return "null";
  }
  std::string text = summary ? summary_json(*summary) : "null";
  store(cached, text);
  return text;
}

void summarize_new_file(AppHandle& app, const fs::path& file, std::string_view sha256,
                        std::optional<std::string_view> content) {
  if (!is_sha256(sha256)) return;
  auto dir = app.cache_dir();
  if (!dir) return;
  if (!content) {
    (void)cached_summary(*dir, sha256, file);
    return;
  }
  const fs::path cached = summary_cache_path(*dir, sha256);
  if (load(cached)) return;
  const auto summary = read_sound_summary(*content);
  store(cached, summary ? summary_json(*summary) : "null");
}

std::string sound_summaries(const fs::path& cache_dir, const fs::path& sync_folder,
                            const std::vector<SummaryRequest>& files) {
  std::string out = "{";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    if (i) out += ',';
    append_json_string(out, f.sha256);
    out += ':';
    out += is_sha256(f.sha256) && inside(f.path, sync_folder) ? cached_summary(cache_dir, f.sha256, f.path)
                                                              : "null";
  }
  out += '}';
  return out;
}

}  // namespace porvik

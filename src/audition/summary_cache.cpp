#include "audition/summary_cache.h"

#include <fstream>

#include "audition/sound_summary.h"
#include "audition/summary_store.h"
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

// What the store keeps for `sha256`, when it parses and has one of the two shapes; anything else (a
// damaged row) is made again.
std::optional<std::string> load(SummaryStore& store, std::string_view sha256) {
  auto text = store.find(sha256);
  if (!text || text->empty()) return std::nullopt;
  auto value = parse_json_strict(*text);
  if (!value) return std::nullopt;
  if (value->is_null() ||
      (value->is_object() && value->size() == 1 && (value->contains("wave") || value->contains("roll"))))
    return text;
  return std::nullopt;
}

// The summary of a file, or nothing when it could not be read (and is not to be kept as having no picture).
std::optional<std::string> summarize_file(const fs::path& file) {
  FileSource source(file);
  if (!source.open()) return std::nullopt;
  std::optional<SoundSummary> summary;
  if (source.size() <= kWholeFileBytes) {
    // Most sounds: one read, then the reader works in memory.
    std::string bytes(std::size_t(source.size()), '\0');
    if (!source.read(0, bytes.size(), reinterpret_cast<unsigned char*>(bytes.data()))) return std::nullopt;
    summary = read_sound_summary(bytes);
  } else {
    summary = read_sound_summary(source);
    if (source.failed()) return std::nullopt;
  }
  return summary ? summary_json(*summary) : "null";
}

}  // namespace

std::string cached_summary(const fs::path& cache_dir, std::string_view sha256, const fs::path& file) {
  SummaryStore* store = SummaryStore::of(cache_dir);
  if (store) {
    if (auto text = load(*store, sha256)) return std::move(*text);
  }
  auto text = summarize_file(file);
  if (!text) return "null";
  if (store) store->put(sha256, *text);
  return std::move(*text);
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
  SummaryStore* store = SummaryStore::of(*dir);
  if (!store) return;
  // Drawn from memory without asking the store first: that costs about as much as the drawing, a content
  // already kept gets the same picture again, and a damaged row is mended.
  const auto summary = read_sound_summary(*content);
  store->put(sha256, summary ? summary_json(*summary) : "null");
}

void keep_new_summaries(AppHandle& app) {
  auto dir = app.cache_dir();
  if (!dir) return;
  if (SummaryStore* store = SummaryStore::of(*dir)) store->flush();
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
  // The pictures made for this screenful are written together.
  if (SummaryStore* store = SummaryStore::of(cache_dir)) store->flush();
  return out;
}

}  // namespace porvik

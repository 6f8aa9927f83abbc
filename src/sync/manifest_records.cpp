/*
 * Packs manifest entries into flat storage and rebuilds them on demand. Adding an entry appends
 * its own texts to one string and notes their start and sizes, while texts that repeat across
 * entries become numbers through a hash lookup. Reading cuts the string by the same sizes in the
 * same order, so the two sides must change together.
 */
#include "sync/manifest_records.h"

namespace porvik {

namespace {

// The last component of a path (either separator) without its extension: "Drums/Kick 01.wav" gives
// "Kick 01".
std::string_view path_stem(std::string_view path) {
  // A loop rather than find_last_of, which looks each character up in the set with memchr.
  std::size_t start = path.size();
  while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
  std::string_view name = path.substr(start);
  // A dot that leads the name is no extension: ".wav" stays whole, and "a.b.wav" gives "a.b".
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

}  // namespace

Manifest::Manifest(const std::vector<ManifestFile>& files) {
  std::size_t size = 0;
  // An upper bound, since add leaves out names it can cut from the path.
  for (const auto& f : files) size += f.sample_id.size() + f.path.size() + f.name.size() + f.sha256.size();
  reserve(files.size(), size);
  for (const auto& f : files) add(f);
}

void Manifest::reserve(std::size_t count, std::size_t text_size) {
  records_.reserve(count);
  text_.reserve(text_size);
}

std::uint32_t Manifest::word(std::string_view text) {
  const std::uint32_t hash = text_hash(text);
  // Different texts can share a hash, so the text itself decides.
  const auto same = [&](std::uint32_t id) { return words_[id] == text; };
  if (const auto known = word_index_.find(hash, same)) return *known;
  const auto id = static_cast<std::uint32_t>(words_.size());
  words_.push_back(word_text_.keep(text));
  word_index_.add(hash, id);
  return id;
}

void Manifest::add(const ManifestEntry& e) {
  Record& r = records_.emplace_back();
  // Must be read before the appends below move the end of text_.
  r.at = static_cast<std::uint32_t>(text_.size());
  r.sample_id_size = static_cast<std::uint32_t>(e.sample_id.size());
  r.path_size = static_cast<std::uint32_t>(e.path.size());
  r.name_size = static_cast<std::uint32_t>(e.name.size());
  r.sha256_size = static_cast<std::uint32_t>(e.sha256.size());
  (text_ += e.sample_id) += e.path;
  if (!e.name.empty() && e.name == path_stem(e.path)) {
    r.name_size = kNameIsStem;
  } else {
    text_ += e.name;
  }
  text_ += e.sha256;
  r.pack_code = word(e.pack_code);
  r.type = word(e.type);
  r.instrument = word(e.instrument);
  if (e.key) r.key = word(*e.key);
  r.bpm = e.bpm.value_or(0);
  r.bars = e.bars.value_or(0);
  r.bytes = e.bytes;
  // A stored 0 may be a real bpm, bar count or word number, so only these bits tell a value from
  // none; bpm and bars without a key give 1 | 4 = 5.
  r.has = static_cast<std::uint8_t>((e.bpm ? HasBpm : 0) | (e.key ? HasKey : 0) | (e.bars ? HasBars : 0));
}

ManifestEntry Manifest::entry(const Record& r) const {
  const std::string_view text(text_);
  std::size_t at = r.at;
  const auto next = [&](std::uint32_t size) {
    const std::string_view t = text.substr(at, size);
    at += size;
    return t;
  };
  ManifestEntry e;
  e.sample_id = next(r.sample_id_size);
  e.path = next(r.path_size);
  // A stem takes no bytes of its own, so `at` must not advance: with a 2-byte id and the path
  // "Drums/Kick 01.wav" (17 bytes), the hash starts 19 bytes after r.at.
  e.name = r.name_size == kNameIsStem ? path_stem(e.path) : next(r.name_size);
  e.sha256 = next(r.sha256_size);
  e.pack_code = words_[r.pack_code];
  e.type = words_[r.type];
  e.instrument = words_[r.instrument];
  if (r.has & HasBpm) e.bpm = r.bpm;
  if (r.has & HasKey) e.key = words_[r.key];
  if (r.has & HasBars) e.bars = r.bars;
  e.bytes = r.bytes;
  return e;
}

std::vector<ManifestFile> Manifest::files() const {
  std::vector<ManifestFile> out;
  out.reserve(records_.size());
  for (const auto& r : records_) out.push_back(entry(r).file());
  return out;
}

}  // namespace porvik

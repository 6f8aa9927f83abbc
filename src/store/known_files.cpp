#include "store/known_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "common/parallel.h"

namespace porvik {

namespace {

// Rows are looked at in runs of this many, each run on one thread with its own open folder: rows
// come in the order their files were written, so a run mostly stays in one or two folders.
constexpr std::size_t kLookRun = 512;
// The looks are system calls that wait on the disk when its entries are not cached; a few at once
// keep a cold disk busy without crowding a small machine.
constexpr std::size_t kLookThreads = 4;

constexpr std::size_t kShaBytes = 32;
// The row's flags.
constexpr unsigned char kBinarySha = 1;
constexpr unsigned char kHasStamp = 2;
constexpr unsigned char kHasLook = 4;

constexpr std::string_view kHexDigits = "0123456789abcdef";
// Each byte's value as a lowercase hex digit, and kNotHex past any digit's bits for every other byte.
constexpr unsigned kNotHex = 0x100;
constexpr std::array<std::uint16_t, 256> kHexValues = [] {
  std::array<std::uint16_t, 256> values{};
  values.fill(kNotHex);
  for (unsigned i = 0; i < kHexDigits.size(); ++i) values[static_cast<unsigned char>(kHexDigits[i])] = i;
  return values;
}();

unsigned hex_value(char c) {
  return kHexValues[static_cast<unsigned char>(c)];
}

// What the two hex digits at `hex` spell, with bits past the byte's set when they are not both digits.
unsigned hex_byte(const char* hex) {
  return hex_value(hex[0]) << 4 | hex_value(hex[1]);
}

bool is_lower_hex_sha256(std::string_view text) {
  if (text.size() != 2 * kShaBytes) return false;
  unsigned all = 0;
  for (std::size_t i = 0; i < kShaBytes; ++i) all |= hex_byte(&text[2 * i]);
  return all < 0x100;
}

// A text in the arena: its length (seven bits a byte, lowest first, the last byte's top bit clear),
// then its bytes.
std::size_t counted_size(std::string_view text) {
  std::size_t size = text.size() + 1;
  for (std::size_t n = text.size() >> 7; n; n >>= 7) ++size;
  return size;
}

char* put_counted(char* at, std::string_view text) {
  std::size_t n = text.size();
  for (; n >= 0x80; n >>= 7) *at++ = static_cast<char>(0x80 | (n & 0x7F));
  *at++ = static_cast<char>(n);
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// The text at `at` and where the next one begins.
std::pair<std::string_view, const char*> counted(const char* at) {
  std::size_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    n |= std::size_t{byte & 0x7Fu} << shift;
    if (!(byte & 0x80)) break;
  }
  return {std::string_view(at, n), at + n};
}

unsigned char flags(const char* text) {
  return static_cast<unsigned char>(*text);
}

}  // namespace

std::string_view KnownFile::sample_id() const {
  return counted(text_ + 1).first;
}

std::pair<std::string_view, const char*> KnownFile::name() const {
  return counted(counted(text_ + 1).second);
}

std::string_view KnownFile::folder() const {
  return counted(folder_).first;
}

std::string KnownFile::sha256() const {
  const char* at = name().second;
  if (!(flags(text_) & kBinarySha)) return std::string(counted(at).first);
  std::string hex(2 * kShaBytes, '0');
  for (std::size_t i = 0; i < kShaBytes; ++i) {
    const auto byte = static_cast<unsigned char>(at[i]);
    hex[2 * i] = kHexDigits[byte >> 4];
    hex[2 * i + 1] = kHexDigits[byte & 0xF];
  }
  return hex;
}

bool KnownFile::sha256_is(std::string_view text) const {
  const char* at = name().second;
  if (!(flags(text_) & kBinarySha)) return counted(at).first == text;
  // A row's 32 bytes were 64 lowercase hex digits: no other text spells them.
  if (text.size() != 2 * kShaBytes) return false;
  unsigned differ = 0;
  for (std::size_t i = 0; i < kShaBytes; ++i)
    differ |= hex_byte(&text[2 * i]) ^ static_cast<unsigned char>(at[i]);
  return differ == 0;
}

std::string KnownFile::local_path() const {
  std::string out;
  local_path(out);
  return out;
}

void KnownFile::local_path(std::string& out) const {
  const std::string_view folder_text = folder();
  const std::string_view name_text = name().first;
  out.reserve(folder_text.size() + name_text.size());
  out.assign(folder_text);
  out += name_text;
}

bool KnownFile::local_path_is(std::string_view text) const {
  const std::string_view folder_text = folder();
  const std::string_view name_text = name().first;
  return text.size() == folder_text.size() + name_text.size() && text.starts_with(folder_text) &&
         text.ends_with(name_text);
}

std::optional<FileStamp> KnownFile::stamp() const {
  return flags(text_) & kHasStamp ? std::optional(stamp_) : std::nullopt;
}

std::optional<FileStamp> KnownFile::look() const {
  return flags(text_) & kHasLook ? std::optional(look_) : std::nullopt;
}

void KnownFile::set_stamp(const FileStamp& stamp) {
  stamp_ = stamp;
  *text_ = static_cast<char>(flags(text_) | kHasStamp);
}

void KnownFile::set_look(const std::optional<FileStamp>& look) {
  look_ = look.value_or(FileStamp{});
  *text_ = static_cast<char>(look ? flags(text_) | kHasLook : flags(text_) & ~kHasLook);
}

void KnownFiles::add(std::string_view sample_id, std::string_view sha256, std::string_view local_path) {
  const std::uint32_t hash = text_hash(sample_id);
  const auto same = [&](std::uint32_t at) { return rows_[at].sample_id() == sample_id; };
  if (by_id_.find(hash, same)) return;
  std::size_t split = local_path.size();  // past the last separator; 0 when there is none
  while (split > 0 && local_path[split - 1] != '/' && local_path[split - 1] != '\\') --split;
  const std::string_view name = local_path.substr(split);
  const bool binary = is_lower_hex_sha256(sha256);
  const std::size_t size =
      1 + counted_size(sample_id) + counted_size(name) + (binary ? kShaBytes : counted_size(sha256));
  char* const text = text_.room(size);
  char* at = text;
  *at++ = static_cast<char>(binary ? kBinarySha : 0);
  at = put_counted(at, sample_id);
  at = put_counted(at, name);
  if (binary) {
    for (std::size_t i = 0; i < kShaBytes; ++i) *at++ = static_cast<char>(hex_byte(&sha256[2 * i]));
  } else {
    put_counted(at, sha256);
  }
  rows_.push_back(KnownFile(text, keep_folder(local_path.substr(0, split))));
  by_id_.add(hash, static_cast<std::uint32_t>(rows_.size() - 1));
}

const char* KnownFiles::keep_folder(std::string_view folder) {
  if (last_folder_ && counted(last_folder_).first == folder) return last_folder_;
  const std::uint32_t hash = text_hash(folder);
  const auto same = [&](std::uint32_t at) { return counted(folders_[at]).first == folder; };
  if (const auto at = folder_index_.find(hash, same)) return last_folder_ = folders_[*at];
  char* const text = text_.room(counted_size(folder));
  put_counted(text, folder);
  folders_.push_back(text);
  folder_index_.add(hash, static_cast<std::uint32_t>(folders_.size() - 1));
  return last_folder_ = text;
}

const KnownFile* KnownFiles::find(std::string_view sample_id) const {
  const auto at = by_id_.find(text_hash(sample_id),
                              [&](std::uint32_t row) { return rows_[row].sample_id() == sample_id; });
  return at ? &rows_[*at] : nullptr;
}

KnownFile* KnownFiles::find(std::string_view sample_id) {
  return const_cast<KnownFile*>(std::as_const(*this).find(sample_id));
}

const KnownFile& KnownFiles::at(std::string_view sample_id) const {
  const KnownFile* row = find(sample_id);
  if (!row) throw std::out_of_range("no row for this sample id");
  return *row;
}

namespace {

void look_at(std::span<KnownFile> rows) {
  FileStamper stamper;
  std::string path;
  for (auto& row : rows) {
    row.local_path(path);
    row.set_look(stamper.stamp(path));
  }
}

// The rows from `from` on, in runs on a few threads.
void take_looks_from(std::span<KnownFile> rows, std::size_t from) {
  rows = rows.subspan(from);
  const std::size_t runs = (rows.size() + kLookRun - 1) / kLookRun;
  run_parallel(
      runs, kLookThreads,
      [&](std::size_t run) {
        look_at(rows.subspan(run * kLookRun, std::min(kLookRun, rows.size() - run * kLookRun)));
        return true;
      },
      [](std::size_t, bool) {});
}

}  // namespace

void take_looks(KnownFiles& known) {
  take_looks_from(known.rows(), 0);
  known.set_looked();
}

LookAhead::LookAhead(KnownFiles& known) : known_(known), rows_(known.rows().data()), room_(known.capacity()) {
  if (room_ < 2 * kLookRun) return;  // too few to be worth the threads: finish looks at them all
  threads_.reserve(kLookThreads);
  for (std::size_t t = 0; t < kLookThreads; ++t) threads_.emplace_back([this] { work(); });
}

LookAhead::~LookAhead() {
  stop();
}

void LookAhead::add(std::string_view sample_id, std::string_view sha256, std::string_view local_path) {
  // A row past the reserved room would move the others: the threads must be done with them first.
  if (known_.size() == room_) stop();
  known_.add(sample_id, sha256, local_path);
  if (threads_.empty() || known_.size() - ready_ < kLookRun) return;
  {
    std::lock_guard lock(mutex_);
    ready_ = known_.size();
  }
  more_.notify_one();
}

void LookAhead::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    more_.wait(lock, [&] { return ready_ > handed_ || done_; });
    if (ready_ == handed_) return;  // done, and nothing is left to hand
    const std::size_t from = handed_;
    handed_ = std::min(ready_, from + kLookRun);
    const std::size_t to = handed_;
    lock.unlock();
    look_at(std::span<KnownFile>(rows_ + from, to - from));
    lock.lock();
  }
}

void LookAhead::stop() {
  if (threads_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  more_.notify_all();
  threads_.clear();  // joins
}

void LookAhead::finish() {
  {
    std::lock_guard lock(mutex_);
    ready_ = std::min(known_.size(), room_);
  }
  stop();
  // What no thread was handed: the rows read after the threads stopped, or all of them.
  take_looks_from(known_.rows(), handed_);
  known_.set_looked();
}

}  // namespace porvik

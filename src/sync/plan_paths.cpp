#include "sync/plan_paths.h"

#include <algorithm>
#include <utility>

#include "platform/build_platform.h"
#include "platform/files.h"
#include "platform/text.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

constexpr bool is_separator(char c) {
  return c == '/' || (platform::kBackslashSeparates && c == '\\');
}

// Walks the components of `p` as the platform reads them: a leading separator is the root, empty
// and "." components after the first are skipped.
class Components {
 public:
  explicit Components(std::string_view p) : p_(p) {}

  // The next component, or nothing at the end.
  std::optional<std::string_view> next() {
    if (pos_ == 0 && !p_.empty() && is_separator(p_[0])) {
      while (pos_ < p_.size() && is_separator(p_[pos_])) ++pos_;
      first_ = false;
      return std::string_view("/");
    }
    while (pos_ < p_.size()) {
      std::size_t end = pos_;
      while (end < p_.size() && !is_separator(p_[end])) ++end;
      std::string_view part = p_.substr(pos_, end - pos_);
      pos_ = end < p_.size() ? end + 1 : end;
      const bool first = std::exchange(first_, false);
      if (part.empty() || (part == "." && !first)) continue;
      return part;
    }
    return std::nullopt;
  }

 private:
  std::string_view p_;
  std::size_t pos_ = 0;
  bool first_ = true;
};

// Whether a component of a manifest value, split at either separator, passes `test`.
template <typename Test>
bool any_component(std::string_view value, Test test) {
  std::size_t start = 0;
  while (start <= value.size()) {
    // A loop rather than find_first_of, which looks each character up in the set with memchr: this
    // runs over every entry's path in a plan.
    std::size_t end = start;
    while (end < value.size() && value[end] != '/' && value[end] != '\\') ++end;
    if (test(value.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

bool escapes(std::string_view part) {
  if (part.empty()) return false;
  // The system would cut the name at a NUL and write some other file.
  if (part.find('\0') != std::string_view::npos) return true;
  if (part[0] == '/' || part[0] == '\\') return true;
  const auto c = static_cast<unsigned char>(part[0]);
  if (part.size() >= 2 && part[1] == ':' && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return true;
  return any_component(part, [](std::string_view component) { return component == ".."; });
}

constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return ascii_upper(x) == y; });
}

// Whether Windows opens a name as a device rather than a file: CON, PRN, AUX, NUL, and COM or LPT
// with one digit, in any case and whatever follows a dot. Windows reads the superscripts ¹, ² and ³
// as digits there too; COM0 and LPT0 are on its list of names to avoid.
bool names_a_device(std::string_view name) {
  // The dots and blanks that end a name are dropped, and the blanks before the first dot.
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.size() < 3) return false;
  const std::string_view stem = name.substr(0, 3);
  const std::string_view rest = name.substr(3);
  if (rest.empty()) {
    return ascii_iequals(stem, "CON") || ascii_iequals(stem, "PRN") || ascii_iequals(stem, "AUX") ||
           ascii_iequals(stem, "NUL");
  }
  if (!ascii_iequals(stem, "COM") && !ascii_iequals(stem, "LPT")) return false;
  if (rest.size() == 1) return rest[0] >= '0' && rest[0] <= '9';
  return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";  // in UTF-8
}

}  // namespace

std::string destination_text(std::string_view folder_text, const ManifestEntry& file) {
  std::string text;
  destination_text(text, folder_text, file);
  return text;
}

void destination_text(std::string& text, std::string_view folder_text, const ManifestEntry& file) {
  constexpr char kSeparator = platform::kBackslashSeparates ? '\\' : '/';
  text.clear();
  text.reserve(folder_text.size() + file.pack_code.size() + file.path.size() + 2);
  text += folder_text;
  // A drive-relative folder ("C:") takes no separator, as the platform's own join does.
  if (!text.empty() && !is_separator(text.back()) && !(platform::kBackslashSeparates && text.back() == ':'))
    text += kSeparator;
  // The manifest separates with "/"; on Windows the path is written with the system's own separator, so
  // the paths shown (local_files, "Show in Explorer") are whole Windows paths.
  const auto append = [&text](std::string_view part) {
    if (!platform::kBackslashSeparates) {
      text += part;
      return;
    }
    for (const char c : part) text += c == '/' ? '\\' : c;
  };
  append(file.pack_code);
  text += kSeparator;
  append(file.path);
}

// Built as text: a sync plans tens of thousands of these, and path objects cost far more.
fs::path destination(const fs::path& folder, const ManifestEntry& file) {
  return path_from_text(destination_text(path_text(folder), file));
}

std::optional<std::string_view> destination_problem(const ManifestEntry& file) {
  if (file.pack_code.empty()) return kNoPackCodeText;
  if (escapes(file.pack_code) || escapes(file.path)) return kUnsafePathText;
  // A colon opens a stream of a file ("Kick.wav:x") rather than a file of its own.
  if (file.pack_code.find(':') != std::string::npos || file.path.find(':') != std::string::npos)
    return kColonText;
  if (any_component(file.pack_code, names_a_device) || any_component(file.path, names_a_device)) {
    return kDeviceNameText;
  }
  return std::nullopt;
}

namespace {

// Whether a text already has its key's form under POSIX rules: no empty or "." component.
bool in_key_form(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find('/', pos), text.size());
    const std::string_view part = text.substr(pos, end - pos);
    if ((part.empty() && pos != 0) || part == ".") return false;
    if (end == text.size() - 1 && end != 0) return false;  // a trailing separator
    pos = end + 1;
  }
  return true;
}

}  // namespace

std::string destination_key(std::string destination, bool windows_rules) {
  // The common case costs one scan and no copy.
  if (!windows_rules && in_key_form(destination)) return destination;
  const auto separates = [windows_rules](char c) { return c == '/' || (windows_rules && c == '\\'); };
  std::string key;
  key.reserve(destination.size());
  std::size_t pos = 0;
  if (!destination.empty() && separates(destination[0])) key += '/';
  while (pos < destination.size()) {
    std::size_t end = pos;
    while (end < destination.size() && !separates(destination[end])) ++end;
    std::string_view part = std::string_view(destination).substr(pos, end - pos);
    pos = end + 1;
    if (windows_rules && part != "..") {
      while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
    }
    if (part.empty() || part == ".") continue;
    if (!key.empty() && key.back() != '/') key += '/';
    key += part;
  }
  return windows_rules ? platform::to_upper_simple(key) : key;
}

std::string destination_key(std::string destination) {
  return destination_key(std::move(destination), platform::kBackslashSeparates);
}

bool same_path(std::string_view a, std::string_view b) {
  if (a == b) return true;
  Components left(a), right(b);
  for (;;) {
    auto l = left.next();
    auto r = right.next();
    if (!l || !r) return !l && !r;
    if (*l != *r) return false;
  }
}

bool same_path(const KnownFile& row, std::string_view b) {
  return row.local_path_is(b) || same_path(row.local_path(), b);
}

std::optional<std::vector<std::string_view>> components_below(std::string_view folder,
                                                              std::string_view path) {
  Components outer(folder), inner(path);
  for (auto part = outer.next(); part; part = outer.next()) {
    if (inner.next() != part) return std::nullopt;
  }
  std::vector<std::string_view> below;
  for (auto part = inner.next(); part; part = inner.next()) {
    if (*part == "..") return std::nullopt;
    below.push_back(*part);
  }
  if (below.empty()) return std::nullopt;
  return below;
}

void part_text(std::string& out, std::string_view dest) {
  // The last component as Components reads it: trailing separators and "." components after the
  // first do not count.
  std::size_t end = dest.size();
  std::size_t start = end;
  for (;;) {
    while (end > 0 && is_separator(dest[end - 1])) --end;
    start = end;
    while (start > 0 && !is_separator(dest[start - 1])) --start;
    if (start == 0 || dest.substr(start, end - start) != ".") break;
    end = start;
  }
  const std::string_view name = dest.substr(start, end - start);
  // A name whose only dot leads it (".hidden") has no extension; the extension then is empty.
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  out.assign(dest.substr(0, end));
  out += has_extension ? ".part" : "..part";
}

}  // namespace porvik

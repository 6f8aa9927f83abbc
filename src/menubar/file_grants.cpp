/*
 * Turns a requested address into a file that may be served. path_from_file_url decodes the address
 * into an absolute path, resolve follows its links and compares the result with the granted
 * folders, and media_type_for labels a file by its extension. The grants are shared state under
 * one mutex, which is held only to change or copy them and not during file system calls.
 */
#include "menubar/file_grants.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <type_traits>
#include <utility>

namespace porvik {

namespace fs = std::filesystem;

namespace {

// Fixes the folder at grant time, so a later change of the working directory does not move the
// grant. The normalising is textual; links are followed in resolve.
std::optional<fs::path> absolute_folder(const fs::path& folder) {
  if (folder.empty()) return std::nullopt;
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  if (ec) return std::nullopt;
  return absolute.lexically_normal();
}

}  // namespace

void FileGrants::grant_only(const fs::path& folder) {
  std::optional<fs::path> granted = absolute_folder(folder);
  std::lock_guard lock(mutex_);
  // A folder that is empty or cannot be made absolute clears the earlier grant instead of leaving
  // it in force.
  folder_ = std::move(granted);
}

void FileGrants::grant_also(const fs::path& folder) {
  std::optional<fs::path> granted = absolute_folder(folder);
  if (!granted) return;
  std::lock_guard lock(mutex_);
  also_.push_back(std::move(*granted));
}

std::optional<fs::path> FileGrants::granted() const {
  std::lock_guard lock(mutex_);
  return folder_;
}

bool is_within(const fs::path& path, const fs::path& folder) {
  // A trailing separator adds an empty last component; it must not make "/a/" differ from "/a".
  auto folder_end = folder.end();
  if (folder_end != folder.begin() && std::prev(folder_end)->empty()) --folder_end;
  // Components are compared, not characters: "/a/bc" is not within "/a/b", because "bc" differs
  // from "b". Both paths must be resolved beforehand, since ".." is compared as plain text.
  auto [f, p] = std::mismatch(folder.begin(), folder_end, path.begin(), path.end());
  return f == folder_end;
}

std::expected<fs::path, FileRefusal> FileGrants::resolve(const fs::path& requested) const {
  if (!requested.is_absolute()) return std::unexpected(FileRefusal::NotFound);

  std::error_code ec;
  const fs::path real = fs::canonical(requested, ec);
  // A missing file is checked by where it would be, so the answer does not tell whether something
  // exists outside the granted folder.
  const fs::path where = ec ? fs::weakly_canonical(requested, ec) : real;
  // Empty when weakly_canonical failed as well, which leaves no location to check.
  if (where.empty()) return std::unexpected(FileRefusal::NotFound);

  std::vector<fs::path> folders;
  {
    std::lock_guard lock(mutex_);
    if (folder_) folders.push_back(*folder_);
    folders.insert(folders.end(), also_.begin(), also_.end());
  }
  // Folders are resolved too, because `where` has its links followed and a grant that goes through
  // a link would otherwise not match.
  const bool inside = std::ranges::any_of(folders, [&](const fs::path& folder) {
    std::error_code folder_ec;
    const fs::path real_folder = fs::canonical(folder, folder_ec);
    // A granted folder that does not exist yet holds nothing.
    return !folder_ec && is_within(where, real_folder);
  });
  if (!inside) return std::unexpected(FileRefusal::Forbidden);
  // Reached only for a location inside a grant. `real` is empty when canonical failed, and a
  // directory is refused here.
  if (real.empty() || !fs::is_regular_file(real, ec)) return std::unexpected(FileRefusal::NotFound);
  return real;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<fs::path> path_from_file_url(std::string_view encoded_path) {
  std::string bytes;
  bytes.reserve(encoded_path.size());
  for (std::size_t i = 0; i < encoded_path.size(); ++i) {
    char c = encoded_path[i];
    if (c == '%') {
      // Two digits must follow: "%4" alone has size 2, so 0 + 2 >= 2 refuses it. "%20" gives 2 *
      // 16 + 0 = 32, a space.
      if (i + 2 >= encoded_path.size()) return std::nullopt;
      const int hi = hex_value(encoded_path[i + 1]);
      const int lo = hex_value(encoded_path[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so "%00" is refused like a raw zero byte, at which system calls would
    // cut the path short.
    if (c == '\0') return std::nullopt;
    bytes.push_back(c);
  }
  if (bytes.empty() || bytes.front() != '/') return std::nullopt;

  if constexpr (std::is_same_v<fs::path::value_type, wchar_t>) {
    // "/C:/Users/..." names a drive path; the text is UTF-8.
    if (bytes.size() >= 3 && std::isalpha(static_cast<unsigned char>(bytes[1])) && bytes[2] == ':') {
      bytes.erase(0, 1);
    }
    fs::path path(std::u8string(bytes.begin(), bytes.end()));
    if (!path.is_absolute()) return std::nullopt;
    return path;
  } else {
    return fs::path(bytes);
  }
}

std::string_view media_type_for(const fs::path& path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kTypes{{
      {".wav", "audio/wav"},        {".wave", "audio/wav"},    {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},        {".oga", "audio/ogg"},     {".opus", "audio/ogg"},
      {".flac", "audio/flac"},      {".aif", "audio/aiff"},    {".aiff", "audio/aiff"},
      {".m4a", "audio/mp4"},        {".mid", "audio/midi"},    {".midi", "audio/midi"},
      {".webm", "audio/webm"},      {".html", "text/html"},    {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},      {".json", "application/json"},
      {".map", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},   {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},     {".woff", "font/woff"},    {".txt", "text/plain"},
  }};
  // The table's keys are lowercase, so "Kick.WAV" is looked up as ".wav".
  std::string ext = path.extension().string();
  std::ranges::transform(ext, ext.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace porvik

/*
 * Reads ZIP archives through libzip, either unpacking one into a folder or returning a single
 * member's bytes. The source is a memory buffer or a file, and only the two create_source
 * overloads know which; open_archive and the templates above it are shared. Unpacking runs in two
 * passes over one open archive: plan_entries turns the entries into a checked list, then
 * extract_file writes them one by one. Failures travel up as text in std::expected, and the
 * unique_ptr wrappers close libzip's handles on every return path. leading_bytes stands apart and
 * uses no libzip.
 */
#include "updates/installer_archive.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/files.h"
#include "updates/install_release.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// These select the file type inside a Unix mode: 0120777 & 0170000 gives 0120000, a symbolic link,
// while 0100755 gives 0100000, a regular file.
constexpr std::uint32_t kFileTypeMask = 0170000;
constexpr std::uint32_t kSymlinkType = 0120000;
// Used for entries that carry no Unix mode.
constexpr std::uint32_t kDefaultMode = 0644;

// Discarding closes the archive without writing anything back, which suits one that is only read.
struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

std::string zip_error_text(zip_error_t* error) {
  return fmt::format("the release archive cannot be read: {}", zip_error_strerror(error));
}

// For a mismatch found by this code rather than by libzip, so no libzip object holds an error to
// report. The text is copied out before zip_error_fini releases the error.
std::string inconsistent_text() {
  zip_error_t error;
  zip_error_init_with_code(&error, ZIP_ER_INCONS);
  auto text = zip_error_text(&error);
  zip_error_fini(&error);
  return text;
}

// Members are read in pieces of this size.
constexpr std::size_t kReadPiece = std::size_t{1} << 16;

// The 0 tells libzip not to free the bytes; it doesn't copy them either, so the buffer must
// outlive the archive. It does here, as the archive is closed before the public call returns.
zip_source_t* create_source(std::string_view bytes, zip_error_t* error) {
  return zip_source_buffer_create(bytes.data(), bytes.size(), 0, error);
}

zip_source_t* create_source(const fs::path& file, zip_error_t* error) {
  // Opened through the platform, so every path the system takes (a long or non-ASCII one on Windows)
  // works; the source closes the stream when it is freed.
  auto stream = open_for_reading(file);
  if (!stream) {
    zip_error_set(error, ZIP_ER_OPEN, errno);
    return nullptr;
  }
  zip_source_t* source = zip_source_filep_create(stream.get(), 0, -1, error);  // -1: to the end of the file
  // Ownership passes to the source only once it exists. Releasing earlier would leak the stream on
  // failure; not releasing would close it twice.
  if (source) stream.release();
  return source;
}

template <typename From>
[[nodiscard]] std::expected<Archive, std::string> open_archive(const From& from) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = create_source(from, &error);
  if (!source) {
    auto text = zip_error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  // ZIP_CHECKCONS makes libzip compare the headers with each other and refuse an archive where
  // they disagree.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it
    // and it must not be freed here.
    zip_source_free(source);
    auto text = zip_error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  zip_error_fini(&error);
  return Archive(archive);
}

// One entry's name split into its parts, or nothing when the name could step outside the target.
std::optional<std::vector<std::string>> safe_parts(std::string_view name) {
  // Backslashes and colons are refused wherever they stand, because Windows reads them as
  // separators and drive or stream marks. A lone "/" fails here too, so the name is still
  // non-empty once its trailing slash is cut below.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  if (name.back() == '/') name.remove_suffix(1);
  std::vector<std::string> parts;
  while (true) {
    const auto slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    // "bin/app" becomes {"bin", "app"} and "lib/" becomes {"lib"}, but "a//b" yields an empty part
    // and is refused, as is "a/../b".
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    if (slash == std::string_view::npos) return parts;
    name.remove_prefix(slash + 1);
  }
}

// One planned entry. The index, not the name, reopens it in the archive, so it is valid only for
// the archive it was planned from; `mode` is applied to files alone.
struct Entry {
  zip_uint64_t index;
  fs::path relative;
  bool directory;
  fs::perms mode;
};

[[nodiscard]] std::expected<std::vector<Entry>, std::string> plan_entries(zip_t* archive) {
  std::vector<Entry> entries;
  std::set<fs::path> seen;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (!raw_name) return std::unexpected(zip_error_text(zip_get_error(archive)));
    const std::string_view name = raw_name;
    const auto parts = safe_parts(name);
    if (!parts)
      return std::unexpected(fmt::format("the release archive holds an unsafe entry name `{}`", name));

    std::uint8_t system = 0;
    std::uint32_t attributes = 0;
    std::uint32_t mode = kDefaultMode;
    // The upper 16 bits hold the Unix mode: 0x81ED0000 gives 0x81ED, which is 0100755. If the call
    // fails, another system made the entry or those bits are zero, the default mode stays.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0) {
      const std::uint32_t unix_mode = attributes >> 16;
      if ((unix_mode & kFileTypeMask) == kSymlinkType) {
        return std::unexpected(fmt::format("the release archive holds a symbolic link `{}`", name));
      }
      // Drops the set-user, set-group and sticky bits along with the file type: 0104755 becomes
      // 0755.
      mode = unix_mode & 0777;
    }
    fs::path relative;
    // libzip hands names out as UTF-8; going through u8string keeps Windows from reading them in
    // its own code page.
    for (const auto& part : *parts) relative /= fs::path(std::u8string(part.begin(), part.end()));
    const bool directory = name.back() == '/';
    // The trailing slash is gone from `relative`, so a file "lib" after a directory "lib/" counts
    // as a repeat. Directory entries may repeat, since creating one again changes nothing.
    if (!seen.insert(relative).second && !directory) {
      return std::unexpected(fmt::format("the release archive names `{}` twice", name));
    }
    entries.push_back({index, relative, directory, static_cast<fs::perms>(mode)});
  }
  return entries;
}

// Reads an open member to its end in pieces of kReadPiece, handing each to `take` until it answers
// false. The error is the archive's text.
template <typename Take>
[[nodiscard]] std::expected<void, std::string> read_pieces(zip_file_t* file, Take&& take) {
  std::vector<char> buffer(kReadPiece);
  while (true) {
    const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(zip_error_text(zip_file_get_error(file)));
    // Stopping because `take` answered false also counts as success, so a caller that stops early
    // must judge the result itself.
    if (n == 0 || !take(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return {};
  }
}

[[nodiscard]] std::expected<void, std::string> extract_file(zip_t* archive, const Entry& entry,
                                                            const fs::path& target) {
  // Opened before the output file, so a member that cannot be opened leaves no empty file behind.
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, entry.index, 0));
  if (!file) return std::unexpected(zip_error_text(zip_get_error(archive)));
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(fmt::format("cannot write {}", path_to_utf8(target)));
  auto read = read_pieces(file.get(), [&](std::string_view piece) {
    // Not checked piece by piece: a stream that has failed stays failed, and the test after
    // close() catches it.
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    return true;
  });
  if (!read) return read;
  // Closing flushes the last buffered bytes. Left to the destructor, a full disk at this point
  // would go unnoticed.
  out.close();
  if (!out) return std::unexpected(fmt::format("cannot write {}", path_to_utf8(target)));
  std::error_code ec;
  // The owner can always read and write the result: 0555 becomes 0755.
  fs::permissions(target, entry.mode | fs::perms::owner_read | fs::perms::owner_write, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return {};
}

template <typename From>
[[nodiscard]] std::expected<void, std::string> unpack(const From& from, const fs::path& folder) {
  auto archive = open_archive(from);
  if (!archive) return std::unexpected(archive.error());
  // Every name is checked before the first byte is written.
  auto entries = plan_entries(archive->get());
  if (!entries) return std::unexpected(entries.error());

  for (const auto& entry : *entries) {
    const fs::path target = folder / entry.relative;
    std::error_code ec;
    // An archive need not list its folders, or may list them after their files, so parents are
    // made as needed. On a later failure, what was already written stays in `folder` for the
    // caller to remove.
    fs::create_directories(entry.directory ? target : target.parent_path(), ec);
    if (ec) return std::unexpected(os_error_text(ec));
    if (entry.directory) continue;
    if (auto done = extract_file(archive->get(), entry, target); !done) return done;
  }
  return {};
}

template <typename From>
[[nodiscard]] std::expected<ZipMember, std::string> read_member(
    const From& from, const std::function<bool(std::string_view)>& wanted) {
  auto archive = open_archive(from);
  if (!archive) return std::unexpected(archive.error());
  const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive->get(), index, ZIP_FL_ENC_GUESS);
    // Directories and entries without a readable name are passed over before `wanted` is asked.
    // The first match decides; a failure in it ends the search.
    if (!name || std::string_view(name).ends_with('/') || !wanted(name)) continue;

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive->get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
      return std::unexpected(zip_error_text(zip_get_error(archive->get())));
    }
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive->get(), index, 0));
    if (!file) return std::unexpected(zip_error_text(zip_get_error(archive->get())));
    // The size in the headers is only a claim: memory is taken as the bytes come, and a member that
    // holds other than it claims is refused.
    ZipMember member{name, {}};
    // A claim of 4 GB reserves just 65536 bytes, one of 300 bytes reserves 300.
    member.bytes.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(stat.size, kReadPiece)));
    auto read = read_pieces(file.get(), [&](std::string_view piece) {
      member.bytes.append(piece);
      // Equality must continue, so that surplus bytes can still show up. With 5 claimed, a total
      // of 7 stops the reading and 3 runs to the end; the comparison below refuses both.
      return member.bytes.size() <= stat.size;
    });
    if (!read) return std::unexpected(std::move(read.error()));
    if (member.bytes.size() != stat.size) return std::unexpected(inconsistent_text());
    return member;
  }
  return std::unexpected(std::string("the release archive holds no installer"));
}

}  // namespace

std::string leading_bytes(const fs::path& file, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  // A short read fails the stream but gcount still tells what came: a 3-byte file asked for 8
  // gives 3 bytes, and one that cannot be opened gives none.
  bytes.resize(in ? count : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// The four public functions only choose the source type, and through it the create_source
// overload.
std::expected<void, std::string> unpack_zip(std::string_view archive, const fs::path& folder) {
  return unpack(archive, folder);
}

std::expected<void, std::string> unpack_zip_file(const fs::path& archive_file, const fs::path& folder) {
  return unpack(archive_file, folder);
}

std::expected<ZipMember, std::string> read_zip_member(std::string_view archive,
                                                      const std::function<bool(std::string_view)>& wanted) {
  return read_member(archive, wanted);
}

std::expected<ZipMember, std::string> read_zip_file_member(
    const fs::path& archive_file, const std::function<bool(std::string_view)>& wanted) {
  return read_member(archive_file, wanted);
}

}  // namespace porvik

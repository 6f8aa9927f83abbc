/*
 * Writes the program's log to a numbered set of files and reads it back. open_log_sink() opens the
 * current file and hands it to a sink that counts its bytes and rotates the parts before a line
 * would pass the limit. The two readers share no state with the sink: they work from the files
 * alone, one following the current file from an offset its caller keeps, the other collecting the
 * newest lines backwards across the parts.
 */
#include "base/log_file.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/files.h"
#include "platform/folder_handle.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStem = "porvik";
constexpr std::string_view kExtension = ".log";

// Index 0 is the current file, porvik.log; 1 gives porvik.1.log, and higher numbers are older.
std::string part_name(int index) {
  return index == 0 ? fmt::format("{}{}", kStem, kExtension)
                    : fmt::format("{}.{}{}", kStem, index, kExtension);
}

// Appends each formatted line to the log's current file; a line that would take it past the limit first
// moves the parts along by one, the oldest dropped. Renaming never follows a link, so only the opening
// needs care: that goes through FolderHandle. A file that cannot be written loses its lines quietly,
// and the next line tries to open it again.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RotatingFileSink(platform::FolderHandle folder, OutputFile file, std::uint64_t size, LogRotation rotation)
      : folder_(std::move(folder)), file_(std::move(file)), size_(size), rotation_(rotation) {}

 protected:
  // base_sink calls this with its mutex held, so size_ and file_ need no lock of their own.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    // With a limit of 1000 and 950 bytes written, a line of 50 still fits and one of 51 rotates.
    // An empty file never rotates, so a line longer than the limit is written whole.
    if (size_ > 0 && size_ + line.size() > rotation_.max_bytes) rotate();
    if (!file_) reopen();
    if (!file_) return;
    if (file_->write(std::string_view(line.data(), line.size()))) {
      size_ += line.size();
    } else {
      file_.reset();
    }
  }
  void flush_() override {}

 private:
  void rotate() {
    // Dropped before the renames, so that later lines cannot land in the part that has moved on.
    file_.reset();
    // Works from the oldest place down: with three files, part 1 replaces part 2, then part 0
    // becomes part 1. The other order would overwrite parts before they had moved.
    for (int index = rotation_.files - 1; index >= 1; --index) {
      std::error_code ec;
      // A part that is not there leaves its place empty; one that cannot move is overwritten next time.
      fs::rename(system_path(folder_.path() / part_name(index - 1)),
                 system_path(folder_.path() / part_name(index)), ec);
    }
    // With a single file there is no place to move it to, so it is deleted and begun again.
    if (rotation_.files <= 1) {
      std::error_code ec;
      fs::remove(system_path(folder_.path() / part_name(0)), ec);
    }
    reopen();
  }

  void reopen() {
    // If opening fails, the zero makes the next line skip rotation and go straight to another try
    // at opening.
    size_ = 0;
    auto opened = folder_.open_to_append(part_name(0));
    if (!opened) return;
    file_ = std::move(opened->first);
    // The length found on opening counts, so a full file that could not be renamed triggers
    // rotation again at the next line.
    size_ = opened->second;
  }

  platform::FolderHandle folder_;
  std::optional<OutputFile> file_;
  std::uint64_t size_ = 0;
  LogRotation rotation_;
};

}  // namespace

fs::path log_folder(const fs::path& data_dir) {
  return data_dir / kLogFolderName;
}

std::vector<fs::path> log_files(const fs::path& folder, LogRotation rotation) {
  std::vector<fs::path> files;
  for (int index = 0; index < rotation.files; ++index) files.push_back(folder / part_name(index));
  return files;
}

// A failure to open is reported here, whereas the sink stays silent about later ones.
std::expected<std::shared_ptr<spdlog::sinks::sink>, std::string> open_log_sink(const fs::path& folder,
                                                                               LogRotation rotation) {
  auto handle = platform::FolderHandle::open_root(folder, true);
  if (!handle) return std::unexpected(handle.error());
  auto opened = handle->open_to_append(part_name(0));
  if (!opened) return std::unexpected(opened.error());
  return std::make_shared<RotatingFileSink>(std::move(*handle), std::move(opened->first), opened->second,
                                            rotation);
}

std::string log_added_since(const fs::path& folder, std::uint64_t& offset) {
  auto handle = platform::FolderHandle::open_root(folder, false);
  if (!handle) return {};
  const auto entry = handle->stat_no_follow(part_name(0));
  if (!entry || entry->kind != platform::FolderEntry::Kind::File) return {};
  // A file shorter than the offset is taken for a new one after a rotation and read from its
  // start.
  if (entry->stamp.size < offset) offset = 0;
  if (entry->stamp.size == offset) return {};
  auto in = open_for_reading(folder / part_name(0));
  if (!in || std::fseek(in.get(), static_cast<long>(offset), SEEK_SET) != 0) return {};
  std::string added(entry->stamp.size - offset, '\0');
  added.resize(std::fread(added.data(), 1, added.size(), in.get()));
  // A line still being written is read whole next time.
  const auto end = added.rfind('\n');
  if (end == std::string::npos) return {};
  added.resize(end + 1);
  // Only whole lines move the offset: from 100, with 30 new bytes whose last newline is the 20th,
  // it goes to 120 and the other 10 wait.
  offset += added.size();
  return added;
}

std::vector<std::string> log_tail(const fs::path& folder, std::size_t count, LogRotation rotation) {
  std::vector<std::string> newest_first;
  auto handle = platform::FolderHandle::open_root(folder, false);
  if (!handle || count == 0) return {};
  // Goes from the newest part to older ones and stops once `count` lines are found; a missing or
  // unreadable part is passed over.
  for (int index = 0; index < rotation.files && newest_first.size() < count; ++index) {
    const auto name = part_name(index);
    const auto entry = handle->stat_no_follow(name);
    if (!entry || entry->kind != platform::FolderEntry::Kind::File) continue;
    const auto text = read_file(folder / name);
    if (!text) continue;
    std::string_view rest = *text;
    // Without this the final newline would yield an empty last line.
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    while (!rest.empty() && newest_first.size() < count) {
      const auto cut = rest.rfind('\n');
      const auto line = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
      std::string copy(line);
      if (copy.ends_with('\r')) copy.pop_back();
      newest_first.push_back(std::move(copy));
      if (cut == std::string_view::npos) break;
      rest = rest.substr(0, cut);
    }
  }
  // Lines were gathered from the end, so "a\nb\nc\n" with a count of 2 collects c, b and returns
  // b, c.
  return {newest_first.rbegin(), newest_first.rend()};
}

}  // namespace porvik

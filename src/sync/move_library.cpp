#include "sync/move_library.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/app_handle.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "store/database.h"
#include "sync/file_spot.h"
#include "sync/hashing.h"
#include "sync/library.h"
#include "sync/plan_paths.h"
#include "sync/removal.h"
#include "sync/settings.h"
#include "sync/sync_lock.h"
#include "sync/sync_run.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// Rows follow their files in groups of this many: the new folders are flushed once per group, and
// the rows written in one commit.
constexpr std::size_t kGroupFiles = 256;
// Where a copy is written before it is checked, beside its destination.
constexpr std::string_view kCopySuffix = ".moving";

// A file that reached its new place, waiting for its folder's flush before its row follows.
struct Arrived {
  std::string sample_id;
  std::string new_path;
  std::optional<FileStamp> look;
  std::shared_ptr<platform::FolderHandle> folder;
};

// Copies the file at `source` into `name` + kCopySuffix in `into`, hashing it on the way, and puts the
// copy in place under `name` only when it matches `sha256`. Answers whether it is in place, or the
// failure line's message.
[[nodiscard]] std::expected<void, std::string> copy_checked(const fs::path& source,
                                                            const platform::FolderHandle& into,
                                                            const std::string& name, std::string_view sha256,
                                                            std::stop_token stop) {
  const std::string temp = name + std::string(kCopySuffix);
  auto out = into.create_file(temp);
  if (!out) return std::unexpected(std::move(out.error()));
  auto in = open_for_reading(source);
  const auto discard = [&](std::string why) {
    (void)out->close();
    (void)into.remove_file(temp);
    return std::unexpected(std::move(why));
  };
  if (!in) return discard(os_error_text({errno, std::system_category()}));
  Sha256 digest;
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    if (stop.stop_requested()) return discard(std::string(kMoveStoppedText));
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (got > 0) {
      const std::string_view piece(buffer.data(), got);
      digest.update(piece);
      if (auto written = out->write(piece); !written) return discard(std::move(written.error()));
    }
    if (got < buffer.size()) {
      if (std::ferror(in.get())) return discard(os_error_text({EIO, std::system_category()}));
      break;
    }
  }
  if (digest.hex() != sha256) return discard(std::string(kMoveCopyMismatchText));
  if (auto done = out->sync(); !done) return discard(std::move(done.error()));
  if (auto closed = out->close(); !closed) {
    (void)into.remove_file(temp);
    return std::unexpected(std::move(closed.error()));
  }
  auto placed = into.rename_exclusive(temp, name);
  if (!placed || !*placed) {
    (void)into.remove_file(temp);
    if (!placed) return std::unexpected(std::move(placed.error()));
    return std::unexpected(std::string(kMoveInTheWayText));
  }
  return {};
}

std::string file_name_of(std::string_view path) {
  return path_to_utf8(path_from_text(path).filename());
}

// Moves every recorded file below `from` to its place below `to`. Without `moving`, only the rows of
// files already found at their new place follow them, nothing moves, and nobody is told.
[[nodiscard]] std::expected<MoveResult, std::string> move_files(Library& lib, AppHandle* app,
                                                                const fs::path& from, const fs::path& to,
                                                                std::stop_token stop, bool moving = true) {
  auto known = lib.db->known_files();
  if (!known) return std::unexpected(std::move(known.error()));
  const std::string from_text = path_text(from);
  const std::string to_text = path_text(to);

  std::vector<const KnownFile*> rows;
  SyncProgress progress;  // the same shape as a sync's
  for (const auto& row : known->rows()) {
    if (!components_below(from_text, row.local_path())) continue;
    rows.push_back(&row);
    ++progress.files_total;
    if (const auto stamp = row.stamp()) progress.bytes_total += stamp->size;
  }
  MoveResult result;
  if (app) app->emit(kMoveProgressEvent, progress.to_json());
  if (rows.empty()) return result;

  auto from_root = platform::FolderHandle::open_root(from, false);
  auto to_root = platform::FolderHandle::open_root(to, true);
  if (!to_root) return std::unexpected(std::move(to_root.error()));

  std::vector<Arrived> arrived;
  const auto settle = [&] {
    // Each new folder flushed once, then the rows of the files that reached it. A folder that could
    // not be flushed changes nothing: the file is no longer where its row said, so the row follows
    // anyway, and a crash before the flush lands finds the file at one place or the other.
    for (std::size_t i = 0; i < arrived.size(); ++i) {
      const auto& folder = *arrived[i].folder;
      const bool seen = std::any_of(arrived.begin(), arrived.begin() + static_cast<std::ptrdiff_t>(i),
                                    [&](const Arrived& a) { return a.folder->path() == folder.path(); });
      if (!seen) (void)folder.flush();
    }
    LibraryDb::Batch batch(*lib.db);
    for (std::size_t i = 0; i < arrived.size(); ++i) {
      lib.db->move_file(arrived[i].sample_id, arrived[i].new_path);
      if (arrived[i].look) {
        lib.db->record_stamp(arrived[i].sample_id, arrived[i].new_path, *arrived[i].look);
      } else {
        lib.db->forget_stamp(arrived[i].sample_id);
      }
    }
    arrived.clear();
  };

  for (const KnownFile* row : rows) {
    if (stop.stop_requested()) break;
    const std::string local_path = row->local_path();
    const std::optional<FileStamp> stamp = row->stamp();
    const std::uint64_t size = stamp ? stamp->size : 0;
    const auto fail = [&](std::string_view why) {
      result.failed.push_back(fmt::format("{}: {}", file_name_of(local_path), why));
    };
    const auto below = components_below(from_text, local_path);
    fs::path new_path = to;
    for (const auto part : *below) new_path /= path_from_text(part);
    const std::string new_text = path_text(new_path);
    auto dest = reach_file(*to_root, to_text, new_text, true);
    std::optional<FileSpot> source;
    if (from_root) {
      if (auto spot = reach_file(*from_root, from_text, local_path, false)) source = std::move(*spot);
    }
    const auto entry = source ? source->folder.stat_no_follow(source->name)
                              : std::expected<platform::FolderEntry, std::string>(platform::FolderEntry{});
    const bool there = entry && entry->kind == platform::FolderEntry::Kind::File;

    bool recovered = false;
    if (dest) {
      const auto moved_before = dest->folder.stat_no_follow(dest->name);
      const bool found_at_new_place = moved_before &&
                                      moved_before->kind == platform::FolderEntry::Kind::File &&
                                      moved_before->stamp == stamp;
      if (!there && found_at_new_place) {
        // Moved by a run that ended before its row followed.
        arrived.push_back({std::string(row->sample_id()), new_text, moved_before->stamp,
                           std::make_shared<platform::FolderHandle>(dest->folder)});
        ++result.moved;
        result.bytes += size;
        recovered = true;
      }
    }
    if (!recovered && moving) {
      if (!dest) {
        fail(dest.error());
      } else if (!there) {
        fail(kMoveMissingText);
      } else if (stamp ? entry->stamp != *stamp : sha256_file(path_from_text(local_path)) != row->sha256()) {
        fail(kMoveChangedText);
      } else {
        auto outcome = source->folder.move_exclusive(source->name, dest->folder, dest->name);
        if (outcome && *outcome == platform::FolderHandle::MoveOutcome::OtherDevice) {
          auto copied =
              copy_checked(path_from_text(local_path), dest->folder, dest->name, row->sha256(), stop);
          if (copied) {
            (void)source->folder.remove_file(source->name);
          } else if (copied.error() == kMoveStoppedText) {
            break;
          } else {
            outcome = std::unexpected(std::move(copied.error()));
          }
        }
        if (!outcome) {
          fail(outcome.error());
        } else if (*outcome == platform::FolderHandle::MoveOutcome::Taken) {
          fail(kMoveInTheWayText);
        } else {
          const auto look = dest->folder.stat_no_follow(dest->name);
          arrived.push_back({std::string(row->sample_id()), new_text,
                             look && look->kind == platform::FolderEntry::Kind::File
                                 ? std::optional<FileStamp>(look->stamp)
                                 : std::nullopt,
                             std::make_shared<platform::FolderHandle>(dest->folder)});
          ++result.moved;
          result.bytes += size;
          if (from_root) remove_emptied_folders(*from_root, from_text, local_path);
        }
      }
    }
    ++progress.files_done;
    progress.bytes_done += size;
    if (arrived.size() >= kGroupFiles) settle();
    if (app) app->emit(kMoveProgressEvent, progress.to_json());
  }
  settle();
  if (stop.stop_requested()) return std::unexpected(std::string(kMoveStoppedText));
  return result;
}

// A fresh stop for this move, forwarded from the caller's (the program is quitting).
struct MoveStop {
  MoveStop(Library& lib, std::stop_token outer)
      : forward(outer, [this]() mutable { source.request_stop(); }) {
    lib.move_stop.set(source);
  }
  std::stop_source source;
  std::stop_callback<std::function<void()>> forward;
};

}  // namespace

std::expected<MoveResult, std::string> continue_move(Library& lib, AppHandle& app, std::stop_token stop) {
  const auto from = lib.db->unfinished_move();
  if (!from) return MoveResult{};
  auto result = move_files(lib, &app, path_from_text(*from), lib.folder.copy(), stop);
  if (!result) return result;
  if (auto done = lib.db->record_unfinished_move(std::nullopt); !done) return std::unexpected(done.error());
  return result;
}

Json MoveResult::to_json() const {
  Json o = Json::object();
  o["moved"] = moved;
  o["bytes"] = bytes;
  o["failed"] = failed;
  return o;
}

std::expected<MoveResult, std::string> move_library(Library& lib, AppHandle& app, const std::string& folder,
                                                    std::stop_token stop) {
  const fs::path to = path_from_text(folder);
  if (auto usable = check_sync_folder(to); !usable) return std::unexpected(usable.error());
  auto lock = take_sync_lock(lib);
  if (!lock) return std::unexpected(std::move(lock.error()));
  MoveStop own(lib, stop);
  const std::stop_token stopping = own.source.get_token();

  // A move cut off earlier finishes into the folder it was going to first.
  auto earlier = continue_move(lib, app, stopping);
  if (!earlier) return earlier;
  const fs::path from = lib.folder.copy();
  if (same_path(path_text(from), path_text(to))) return earlier;
  // Recorded before the first file moves, and the sync folder switched at once: from here on a crash
  // or a stop leaves a move the next run carries on, never a library split without a record.
  if (auto recorded = lib.db->record_unfinished_move(path_text(from)); !recorded)
    return std::unexpected(recorded.error());
  if (auto switched = switch_sync_folder(lib, app, to); !switched) {
    (void)lib.db->record_unfinished_move(std::nullopt);
    return std::unexpected(switched.error());
  }
  auto result = continue_move(lib, app, stopping);
  if (!result) return result;
  result->failed.insert(result->failed.begin(), earlier->failed.begin(), earlier->failed.end());
  result->moved += earlier->moved;
  result->bytes += earlier->bytes;
  return result;
}

void settle_unfinished_move(Library& lib) {
  const auto from = lib.db->unfinished_move();
  if (!from) return;
  // A run under way (a move in another process) settles its own rows.
  auto lock = take_sync_lock(lib);
  if (!lock) return;
  (void)move_files(lib, nullptr, path_from_text(*from), lib.folder.copy(), {}, false);
}

void cancel_move(Library& lib) {
  lib.move_stop.with([](std::stop_source& source) { source.request_stop(); });
}

}  // namespace porvik

#pragma once

// What FolderHandle promises on every system: one suite, compiled for Linux in core_tests and for
// Windows under Wine. The link cases run in a tree whose links the caller plants (Windows programs
// under Wine cannot make them), laid out as plant_link_tree lays it out.

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/folder_handle.h"

namespace porvik::test {

// The tree the link cases expect below their folder:
//   outside/file.wav          "outside bytes"
//   outside/folder/keep.wav   "kept"
//   sync/PK/real.part         "real"
//   sync/PK/Kick.wav.part  -> outside/file.wav   a link as a download's temporary file
//   sync/PK/Snare.wav      -> outside/file.wav   a link as a destination
//   sync/PK/Loops          -> outside/folder     a link as a folder inside a pack
//   sync/Linked            -> outside/folder     a link as a pack folder

inline void plant_link_tree(const std::filesystem::path& at) {
  namespace fs = std::filesystem;
  fs::create_directories(at / "outside" / "folder");
  fs::create_directories(at / "sync" / "PK");
  std::ofstream(at / "outside" / "file.wav", std::ios::binary) << "outside bytes";
  std::ofstream(at / "outside" / "folder" / "keep.wav", std::ios::binary) << "kept";
  std::ofstream(at / "sync" / "PK" / "real.part", std::ios::binary) << "real";
  fs::create_symlink(at / "outside" / "file.wav", at / "sync" / "PK" / "Kick.wav.part");
  fs::create_symlink(at / "outside" / "file.wav", at / "sync" / "PK" / "Snare.wav");
  fs::create_directory_symlink(at / "outside" / "folder", at / "sync" / "PK" / "Loops");
  fs::create_directory_symlink(at / "outside" / "folder", at / "sync" / "Linked");
}

// Every entry below `folder` (links not followed) and each file's bytes (a large one's digest): equal before
// and after means nothing there was written, added or deleted.
inline std::map<std::string, std::string> tree_contents(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string content = "(folder)";
    if (entry.is_symlink()) {
      content = "(link)";
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      content = bytes.str();
      // A large file by its size and a digest, so a failure prints a line rather than megabytes.
      if (content.size() > 256) {
        content =
            std::to_string(content.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(content));
      }
    }
    out[fs::relative(entry.path(), folder).generic_string()] = content;
  }
  return out;
}

// The error text of a failed operation; empty when it succeeded.
template <typename T>
std::string error_of(const std::expected<T, std::string>& outcome) {
  return outcome ? std::string() : outcome.error();
}

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Folders made and opened step by step, files created afresh, continued, renamed, looked at and
// removed, in a folder with no links.
inline void check_folder_handle(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  using platform::FolderEntry;
  using platform::FolderHandle;
  const fs::path sync = folder / "Velmora";
  EXPECT_FALSE(FolderHandle::open_root(sync, false));
  auto root = FolderHandle::open_root(sync, true);
  ASSERT_TRUE(root) << root.error();
  EXPECT_TRUE(fs::is_directory(sync));

  const std::string_view pack[] = {"PK", "Loops"};
  EXPECT_FALSE(root->open_folder(pack, false)) << "missing folders are made only when asked";
  auto loops = root->open_folder(pack, true);
  ASSERT_TRUE(loops) << loops.error();
  EXPECT_TRUE(fs::is_directory(sync / "PK" / "Loops"));
  EXPECT_EQ(loops->path(), sync / "PK" / "Loops");
  ASSERT_TRUE(root->open_folder(pack, false)) << "and opened again";
  for (const std::string_view bad : {"", ".", "..", "a/b"}) {
    const std::string_view components[] = {"PK", bad};
    EXPECT_FALSE(root->open_folder(components, true)) << "\"" << bad << "\"";
  }

  EXPECT_EQ(loops->stat_no_follow("Kick.wav.part").value().kind, FolderEntry::Kind::Missing);
  {
    auto out = loops->create_file("Kick.wav.part");
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->write("abc"));
    ASSERT_TRUE(out->close());
  }
  const fs::path part = sync / "PK" / "Loops" / "Kick.wav.part";
  auto entry = loops->stat_no_follow("Kick.wav.part");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->kind, FolderEntry::Kind::File);
  EXPECT_EQ(entry->names, 1u);
  EXPECT_EQ(entry->stamp, file_stamp(part));
  // An earlier run's leftover is replaced.
  {
    auto out = loops->create_file("Kick.wav.part");
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->write("de"));
    ASSERT_TRUE(out->close());
  }
  EXPECT_EQ(read_bytes(part), "de");

  // Continued only at the size it was left with; read back from its start, then written at its end.
  auto wrong = loops->open_existing_part("Kick.wav.part", 3);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), platform::kNotTheEarlierPartText);
  EXPECT_FALSE(loops->open_existing_part("missing.part", 0));
  {
    auto earlier = loops->open_existing_part("Kick.wav.part", 2);
    ASSERT_TRUE(earlier) << earlier.error();
    std::string seen;
    const auto read = earlier->read_from_start([&](std::string_view piece) { seen += piece; });
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, 2u);
    EXPECT_EQ(seen, "de");
    ASSERT_TRUE(earlier->write("fg"));
    ASSERT_TRUE(earlier->sync());
    ASSERT_TRUE(earlier->close());
  }
  EXPECT_EQ(read_bytes(part), "defg");

  // Renamed into place, also over an earlier file, and the folder flushed.
  std::ofstream(sync / "PK" / "Loops" / "Kick.wav", std::ios::binary) << "older";
  ASSERT_TRUE(loops->rename("Kick.wav.part", "Kick.wav"));
  ASSERT_TRUE(loops->flush());
  EXPECT_FALSE(fs::exists(part));
  EXPECT_EQ(read_bytes(sync / "PK" / "Loops" / "Kick.wav"), "defg");
  EXPECT_FALSE(loops->rename("Kick.wav.part", "Kick.wav")) << "nothing left to rename";

  // A group made durable together: where the system can, the file system flushed once for the files
  // of every folder on it, then each file's own data checked; elsewhere each file flushed by itself.
  {
    auto out = loops->create_file("Snare.wav.part");
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->write("snare"));
    out->start_sync();
    const auto flushed = loops->flush_file_system();
    ASSERT_TRUE(flushed) << flushed.error();
    const auto written = *flushed ? out->check_written() : out->sync();
    ASSERT_TRUE(written) << written.error();
    ASSERT_TRUE(out->close());
    ASSERT_TRUE(loops->rename("Snare.wav.part", "Snare.wav"));
    const auto again = root->flush_file_system();
    ASSERT_TRUE(again && *again == *flushed);
    EXPECT_EQ(root->file_system(), loops->file_system());
  }
  EXPECT_EQ(read_bytes(sync / "PK" / "Loops" / "Snare.wav"), "snare");

  // A rename that never replaces: refused while the name is taken (a link there too), both files
  // left as they were.
  std::ofstream(sync / "PK" / "Loops" / "mine.wav", std::ios::binary) << "mine";
  auto taken = loops->rename_exclusive("mine.wav", "Kick.wav");
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_FALSE(*taken);
  EXPECT_EQ(read_bytes(sync / "PK" / "Loops" / "mine.wav"), "mine");
  EXPECT_EQ(read_bytes(sync / "PK" / "Loops" / "Kick.wav"), "defg");
  auto moved = loops->rename_exclusive("mine.wav", "mine (kept 1).wav");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_TRUE(*moved);
  EXPECT_FALSE(fs::exists(sync / "PK" / "Loops" / "mine.wav"));
  EXPECT_EQ(read_bytes(sync / "PK" / "Loops" / "mine (kept 1).wav"), "mine");
  EXPECT_FALSE(loops->rename_exclusive("missing", "other.wav"));

  // Only files are removed; nothing there is no error.
  auto removed = loops->remove_file("Kick.wav");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(fs::exists(sync / "PK" / "Loops" / "Kick.wav"));
  removed = loops->remove_file("Kick.wav");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(*removed);
  auto pk = root->open_folder(std::span(pack).first(1), false);
  ASSERT_TRUE(pk) << pk.error();
  EXPECT_EQ(pk->stat_no_follow("Loops").value().kind, FolderEntry::Kind::Folder);
  EXPECT_FALSE(pk->remove_file("Loops"));
  EXPECT_FALSE(pk->create_file("Loops"));
  std::ofstream(sync / "PK" / "x.part", std::ios::binary) << "x";
  EXPECT_FALSE(pk->rename("x.part", "Loops"));
  EXPECT_TRUE(fs::is_directory(sync / "PK" / "Loops"));
}

// Links to folders: a pack folder and a folder inside a pack (plant_link_tree's, at `at`).
inline void check_folder_links_are_refused(const std::filesystem::path& at) {
  namespace fs = std::filesystem;
  using platform::FolderEntry;
  using platform::FolderHandle;
  using platform::kLinkInTheWayText;
  const auto before = tree_contents(at / "outside");
  auto root = FolderHandle::open_root(at / "sync", false);
  ASSERT_TRUE(root) << root.error();
  const std::vector<std::vector<std::string_view>> refused = {
      {"Linked"}, {"Linked", "Sub"}, {"PK", "Loops"}, {"PK", "Loops", "Sub"}};
  for (const auto& components : refused) {
    for (const bool create : {false, true}) {
      const auto opened = root->open_folder(components, create);
      ASSERT_FALSE(opened) << components.back() << " create " << create;
      EXPECT_EQ(opened.error(), kLinkInTheWayText) << components.back() << " create " << create;
    }
  }
  EXPECT_EQ(root->stat_no_follow("Linked").value().kind, FolderEntry::Kind::Link);
  EXPECT_EQ(error_of(root->remove_file("Linked")), kLinkInTheWayText);
  EXPECT_EQ(error_of(root->create_file("Linked")), kLinkInTheWayText);
  EXPECT_EQ(tree_contents(at / "outside"), before);
  // The links themselves stay.
  EXPECT_EQ(root->stat_no_follow("Linked").value().kind, FolderEntry::Kind::Link);
  const std::string_view pack[] = {"PK"};
  EXPECT_EQ(root->open_folder(pack, false).value().stat_no_follow("Loops").value().kind,
            FolderEntry::Kind::Link);
}

// Links to files: as a download's temporary file and as a destination (plant_link_tree's, at `at`).
inline void check_file_links_are_refused(const std::filesystem::path& at) {
  namespace fs = std::filesystem;
  using platform::FolderEntry;
  using platform::FolderHandle;
  using platform::kLinkInTheWayText;
  const auto before = tree_contents(at / "outside");
  auto root = FolderHandle::open_root(at / "sync", false);
  ASSERT_TRUE(root) << root.error();
  const std::string_view pack[] = {"PK"};
  auto pk = root->open_folder(pack, false);
  ASSERT_TRUE(pk) << pk.error();

  EXPECT_EQ(pk->stat_no_follow("Snare.wav").value().kind, FolderEntry::Kind::Link);
  EXPECT_EQ(error_of(pk->create_file("Kick.wav.part")), kLinkInTheWayText);
  EXPECT_EQ(error_of(pk->open_existing_part("Kick.wav.part", 13)), kLinkInTheWayText);
  EXPECT_EQ(error_of(pk->rename("Kick.wav.part", "Kick.wav")), kLinkInTheWayText);
  EXPECT_EQ(error_of(pk->rename("real.part", "Snare.wav")), kLinkInTheWayText);
  EXPECT_EQ(error_of(pk->remove_file("Snare.wav")), kLinkInTheWayText);
  EXPECT_EQ(error_of(pk->rename_exclusive("Snare.wav", "kept.wav")), kLinkInTheWayText);
  EXPECT_EQ(pk->rename_exclusive("real.part", "Snare.wav").value_or(true), false);

  EXPECT_EQ(tree_contents(at / "outside"), before);
  EXPECT_EQ(pk->stat_no_follow("Kick.wav.part").value().kind, FolderEntry::Kind::Link);
  EXPECT_EQ(pk->stat_no_follow("Snare.wav").value().kind, FolderEntry::Kind::Link);
  EXPECT_EQ(read_bytes(at / "sync" / "PK" / "real.part"), "real");
}

}  // namespace porvik::test

#pragma once

// What the file helpers promise on every system: one suite, compiled for Linux in core_tests and for
// Windows under Wine.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_lock.h"
#include "platform/files.h"

namespace porvik::test {

inline void check_file_helpers(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path file = folder / "out.part";
  {
    auto out = OutputFile::open(file, OutputFile::Mode::Truncate);
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->write("first half, "));
    ASSERT_TRUE(out->sync());
    ASSERT_TRUE(out->close());
  }
  {
    auto out = OutputFile::open(file, OutputFile::Mode::Append);
    ASSERT_TRUE(out) << out.error();
    ASSERT_TRUE(out->write("second half"));
    ASSERT_TRUE(out->close());
  }
  EXPECT_EQ(read_file(file).value_or(""), "first half, second half");
  const auto look = file_stamp(file);
  ASSERT_TRUE(look);
  EXPECT_EQ(look->size, 23u);
  EXPECT_FALSE(file_stamp(folder / "missing"));

  const fs::path dest = folder / "out.wav";
  ASSERT_TRUE(write_file_atomic(dest, "old"));
  ASSERT_TRUE(replace_file(file, dest));
  EXPECT_EQ(read_file(dest).value_or(""), "first half, second half");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(replace_file(folder / "missing", dest));

  // One holder at a time, also within one process; the next one gets it once it is let go.
  const fs::path lock_file = folder / "sync.lock";
  {
    auto first = FileLock::try_lock(lock_file);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(*first);
    auto second = FileLock::try_lock(lock_file);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(*second);
  }
  auto again = FileLock::try_lock(lock_file);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(*again);
  EXPECT_FALSE(FileLock::try_lock(folder / "no-such-folder" / "sync.lock"));
}

// A stamper answers what file_stamp answers, whichever folder the last file was in; renames of a
// group land with one flush per folder.
inline void check_file_stamper(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder / "a");
  fs::create_directories(folder / "b");
  ASSERT_TRUE(write_file_atomic(folder / "a" / "one.wav", "1"));
  ASSERT_TRUE(write_file_atomic(folder / "a" / "two.wav", "22"));
  ASSERT_TRUE(write_file_atomic(folder / "b" / "one.wav", "333"));
  const fs::path asked[] = {
      folder / "a" / "one.wav",    folder / "a" / "two.wav", folder / "a" / "missing.wav",
      folder / "b" / "one.wav",    folder / "a" / "one.wav", folder / "gone" / "one.wav",
      folder / "gone" / "two.wav", folder / "b" / "one.wav", folder / "a",
      folder / "b" / "three.wav",
  };
  FileStamper stamper;
  for (const auto& path : asked) {
    EXPECT_EQ(stamper.stamp(path_to_utf8(path)), file_stamp(path)) << path_to_utf8(path);
  }
  EXPECT_EQ(stamper.stamp(path_to_utf8(folder / "b" / "one.wav"))->size, 3u);
  // A file that appears after its folder was first asked about is seen.
  ASSERT_TRUE(write_file_atomic(folder / "b" / "three.wav", "4444"));
  const auto late = stamper.stamp(path_to_utf8(folder / "b" / "three.wav"));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->size, 4u);

  ASSERT_TRUE(write_file_atomic(folder / "a" / "x.part", "x"));
  ASSERT_TRUE(write_file_atomic(folder / "a" / "y.part", "y"));
  ASSERT_TRUE(rename_file(folder / "a" / "x.part", folder / "a" / "x.wav"));
  ASSERT_TRUE(rename_file(folder / "a" / "y.part", folder / "a" / "two.wav"));  // over an existing file
  EXPECT_TRUE(flush_folder(folder / "a"));
  EXPECT_EQ(read_file(folder / "a" / "x.wav").value_or(""), "x");
  EXPECT_EQ(read_file(folder / "a" / "two.wav").value_or(""), "y");
  EXPECT_FALSE(rename_file(folder / "a" / "x.part", folder / "a" / "z.wav"));
}

}  // namespace porvik::test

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

}  // namespace porvik::test

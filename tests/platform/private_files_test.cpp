/*
 * Checks that private folders and files belong to one owner and never touch what already lies at
 * their path. Every test works below a fresh profile root, plants files or links there with
 * ordinary calls, and then reads the disk to see what the owning types did. Folders are removed by
 * scope, so their cleanup is checked after the block ends.
 */
#include "platform/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/files.h"
#include "support/temp_profile.h"

namespace porvik::platform {
namespace {

namespace fs = std::filesystem;

// The placeholder makes a failed read show up as a plain mismatch in the comparison.
std::string read(const fs::path& p) {
  return read_file(p).value_or("<unreadable>");
}

class PrivateFilesTest : public ::testing::Test {
 protected:
  test::TempProfile profile;
  // Initialized from profile, so it has to stay declared after it.
  fs::path parent = profile.root();
};

TEST_F(PrivateFilesTest, AFolderOfOurOwnIsOursAloneUnpredictableAndGoesWithEverythingInIt) {
  fs::path kept;
  {
    auto first = PrivateFolder::create(parent, "velmora-install-");
    auto second = PrivateFolder::create(parent, "velmora-install-");
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path(), second->path());
    EXPECT_TRUE(first->path().filename().string().starts_with("velmora-install-"));
    struct stat info{};
    ASSERT_EQ(::stat(first->path().c_str(), &info), 0);
    // The mask 07777 also covers the set-id and sticky bits, so the mode has to be exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    kept = first->path();
    ASSERT_TRUE(write_file_atomic(kept / "installer.exe", "bytes"));
    fs::create_directories(kept / "nested/deeper");
    // Ownership goes with the move. At the closing brace moved is destroyed before first, and the
    // folder has to be gone with its nested contents.
    PrivateFolder moved = std::move(*first);
    EXPECT_EQ(moved.path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
  // Catches the second folder too, whose path was not kept.
  for (const auto& e : fs::directory_iterator(parent)) {
    EXPECT_FALSE(e.path().filename().string().starts_with("velmora-install-")) << e.path();
  }
}

TEST_F(PrivateFilesTest, NewFilesAreNeverCreatedOverOrThroughWhatIsAlreadyThere) {
  const fs::path victim = parent / "victim";
  ASSERT_TRUE(write_file_atomic(victim, "precious"));
  fs::create_symlink(victim, parent / "link");
  // A dangling link looks absent to a check that follows links, and creating through it would make
  // "nowhere".
  fs::create_symlink(parent / "nowhere", parent / "dangling");
  for (const char* name : {"victim", "link", "dangling"}) {
    auto created = OwnedFile::create_new(parent / name);
    EXPECT_FALSE(created) << name;
  }
  EXPECT_EQ(read(victim), "precious");
  EXPECT_FALSE(fs::exists(parent / "nowhere"));

  auto file = OwnedFile::create_new(parent / "fresh");
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(file->write("new bytes"));
  ASSERT_TRUE(file->close());
  EXPECT_EQ(read(parent / "fresh"), "new bytes");
  struct stat info{};
  ASSERT_EQ(::stat((parent / "fresh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_F(PrivateFilesTest, AHeldFileIsReadAsItIsAndNeverThroughALink) {
  ASSERT_TRUE(write_file_atomic(parent / "installer", "the checked bytes"));
  fs::create_symlink(parent / "installer", parent / "link");
  EXPECT_FALSE(OwnedFile::open_held(parent / "link"));
  EXPECT_FALSE(OwnedFile::open_held(parent));

  auto held = OwnedFile::open_held(parent / "installer");
  ASSERT_TRUE(held) << held.error();
  std::string seen;
  // Four bytes at a time, the 17-byte text takes at least five reads before the zero that marks
  // the end.
  char buffer[4];
  while (true) {
    auto n = held->read(buffer);
    ASSERT_TRUE(n);
    if (*n == 0) break;
    seen.append(buffer, *n);
  }
  EXPECT_EQ(seen, "the checked bytes");
  EXPECT_TRUE(held->close());
}

}  // namespace
}  // namespace porvik::platform

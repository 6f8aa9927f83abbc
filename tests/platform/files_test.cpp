#include <filesystem>

#include "platform/files_contract.h"
#include "support/temp_profile.h"

namespace porvik {
namespace {

TEST(Files, WriteFlushAppendReplaceLookAndLock) {
  test::TempProfile profile;
  test::check_file_helpers(profile.root());
}

TEST(Files, AStamperLooksAsFileStampDoes) {
  test::TempProfile profile;
  test::check_file_stamper(profile.root());

  // Here too: names that are not UTF-8, links (followed, to a file or to a folder of files), a name
  // without a folder and a path that ends with a separator.
  namespace fs = std::filesystem;
  const fs::path root = profile.root();
  const fs::path odd = root /
                       "b\xe4"
                       "d" /
                       "n\xfc.wav";
  fs::create_directories(odd.parent_path());
  ASSERT_TRUE(write_file_atomic(odd, "odd"));
  fs::create_symlink(odd, root / "link.wav");
  fs::create_directory_symlink(odd.parent_path(), root / "linked");
  const fs::path was = fs::current_path();
  fs::current_path(root);
  const std::string asked[] = {odd.native(),
                               (root / "link.wav").native(),
                               (root / "linked" / "n\xfc.wav").native(),
                               "link.wav",
                               (root / "linked/").native(),
                               "/",
                               "missing.wav",
                               (root / "b\xe4"
                                       "d/")
                                   .native()};
  FileStamper stamper;
  for (const auto& path : asked) EXPECT_EQ(stamper.stamp(path), file_stamp(path)) << path;
  EXPECT_EQ(stamper.stamp((root / "linked" / "n\xfc.wav").native())->size, 3u);
  fs::current_path(was);
}

}  // namespace
}  // namespace porvik

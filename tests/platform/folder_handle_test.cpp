/*
 * Runs the shared folder contract on real folders in a temporary profile, then adds two cases with
 * links of their own. The first two tests hand the profile's root to the contract's check
 * functions, the second after planting the link tree those checks expect. The last two lay out
 * their own folders, open a root, work through the handle and then look at full paths to see where
 * the bytes really landed.
 */
#include "platform/folder_handle.h"

#include <filesystem>
#include <fstream>

#include "platform/folder_handle_contract.h"
#include "support/temp_profile.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;
using platform::FolderHandle;

TEST(FolderHandle, MakesOpensCreatesContinuesRenamesAndRemoves) {
  test::TempProfile profile;
  test::check_folder_handle(profile.root());
}

TEST(FolderHandle, LinksBelowTheRootAreRefusedAndWhatTheyPointAtIsUntouched) {
  test::TempProfile profile;
  test::plant_link_tree(profile.root());
  // Both checks share one planted tree, so this one has to leave the links and the files outside
  // as they were for the next.
  test::check_folder_links_are_refused(profile.root());
  test::check_file_links_are_refused(profile.root());
}

// The sync folder, and the path to it, are the user's choice.
TEST(FolderHandle, ARootReachedThroughLinksIsOpenedAsNamed) {
  test::TempProfile profile;
  fs::create_directories(profile.root() / "disk" / "Music");
  fs::create_directory_symlink(profile.root() / "disk", profile.root() / "linked-disk");
  fs::create_directory_symlink(profile.root() / "disk" / "Music", profile.root() / "disk" / "Velmora");
  // Two links are followed here: linked-disk leads to disk, and disk/Velmora leads to disk/Music.
  // PK/a.wav made through the handle therefore appears as disk/Music/PK/a.wav.
  auto root = FolderHandle::open_root(profile.root() / "linked-disk" / "Velmora", false);
  ASSERT_TRUE(root) << root.error();
  const std::string_view pack[] = {"PK"};
  auto pk = root->open_folder(pack, true);
  ASSERT_TRUE(pk) << pk.error();
  auto out = pk->create_file("a.wav");
  ASSERT_TRUE(out) << out.error();
  ASSERT_TRUE(out->close());
  EXPECT_TRUE(fs::is_regular_file(profile.root() / "disk" / "Music" / "PK" / "a.wav"));
}

// A temporary file that is another name of a file elsewhere (a hard link) is not continued, or its
// writes would land in that file too; starting afresh removes only the name.
TEST(FolderHandle, AFileWithAnotherNameIsNotContinued) {
  test::TempProfile profile;
  std::ofstream(profile.root() / "elsewhere.wav", std::ios::binary) << "outside bytes";
  auto root = FolderHandle::open_root(profile.root() / "Velmora", true);
  ASSERT_TRUE(root) << root.error();
  fs::create_hard_link(profile.root() / "elsewhere.wav", profile.root() / "Velmora" / "Kick.wav.part");
  const auto entry = root->stat_no_follow("Kick.wav.part");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->names, 2u);
  // 13 is the length of "outside bytes", so the size matches and the refusal has to come from the
  // second name.
  const auto continued = root->open_existing_part("Kick.wav.part", 13);
  ASSERT_FALSE(continued);
  EXPECT_EQ(continued.error(), platform::kNotTheEarlierPartText);
  auto fresh = root->create_file("Kick.wav.part");
  ASSERT_TRUE(fresh) << fresh.error();
  ASSERT_TRUE(fresh->write("new"));
  ASSERT_TRUE(fresh->close());
  EXPECT_EQ(test::read_bytes(profile.root() / "elsewhere.wav"), "outside bytes");
  EXPECT_EQ(test::read_bytes(profile.root() / "Velmora" / "Kick.wav.part"), "new");
}

}  // namespace
}  // namespace porvik

// FolderHandle on Windows: the contract every system keeps, and links planted from the Linux side
// (tests/windows/plant-link-tree) refused.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/folder_handle.h"
#include "platform/folder_handle_contract.h"
#include "platform/private_files.h"
#include "platform/process.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

TEST(WindowsFolderHandle, MakesOpensCreatesContinuesRenamesAndRemoves) {
  auto folder = platform::PrivateFolder::create(platform::temp_folder(), "porvik-folders-");
  ASSERT_TRUE(folder) << folder.error();
  test::check_folder_handle(folder->path());
}

TEST(WindowsFolderHandle, LinksToFoldersBelowTheRootAreRefused) {
  test::check_folder_links_are_refused(fs::path(LINK_TREE_DIR));
}

TEST(WindowsFolderHandle, LinksToFilesBelowTheRootAreRefused) {
  const fs::path tree(LINK_TREE_DIR);
  // Windows shows a link to a file as a reparse point; Wine 8 shows a Unix link to a file as the
  // file itself, and nothing a program can ask tells them apart.
  const DWORD attributes = ::GetFileAttributesW((tree / "sync" / "PK" / "Snare.wav").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "this system does not show the planted link to a file as a link";
  }
  test::check_file_links_are_refused(tree);
}

}  // namespace
}  // namespace porvik

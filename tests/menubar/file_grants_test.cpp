/*
 * Checks which paths FileGrants lets through, using a real folder tree with symbolic links, and
 * how file URLs become paths and names become media types. A request is judged by where it really
 * leads, links and dot-dot included: the answer is the resolved path, Forbidden or NotFound. One
 * grant is replaced by each grant_only call, while a folder added with grant_also stays beside it.
 */
#include "menubar/file_grants.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_profile.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh tree with a granted library, a secret file and a sibling folder outside
// it, and links that lead both ways. The links need their targets' full paths, so root is set
// first.
class FileGrantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // resolve answers with link-free paths, so the expected ones must be built from a link-free
    // root too; a temporary folder reached through a link would otherwise never compare equal.
    root = fs::canonical(profile.root());
    library = root / "Music/Velmora";
    fs::create_directories(library / "PK01/Drums");
    fs::create_directories(root / "Music/Velmora-other");
    write(library / "PK01/Drums/kick one.wav", "RIFFkick");
    write(root / "secret.txt", "secret");
    write(root / "Music/Velmora-other/x.wav", "other");
    fs::create_symlink(root / "secret.txt", library / "escape.wav");
    fs::create_symlink(library / "PK01/Drums/kick one.wav", library / "alias.wav");
    // Points back above the library, so library/up/secret.txt looks like a path inside it but
    // leads to root/secret.txt.
    fs::create_directory_symlink(root, library / "up");
    grants.grant_only(library);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next step.
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  test::TempProfile profile;
  fs::path root;
  fs::path library;
  FileGrants grants;
};

TEST_F(FileGrantsTest, ServesRegularFilesBelowAGrantedFolderOnly) {
  using R = std::expected<fs::path, FileRefusal>;
  const fs::path kick = library / "PK01/Drums/kick one.wav";
  // The expected path is the real file, so alias.wav answers with kick one.wav. Velmora-other
  // begins with the same letters as Velmora, which a plain text prefix check would let through. A
  // missing file outside is Forbidden like an existing one, so the answer does not tell whether it
  // exists; inside, it is NotFound, as is the folder itself, which is not a regular file.
  struct Case {
    const char* what;
    fs::path requested;
    R expected;
  } cases[] = {
      {"a file in a subfolder", kick, kick},
      {"a link to a file inside", library / "alias.wav", kick},
      {"a detour that stays inside", library / "PK01/../PK01/Drums/kick one.wav", kick},
      {"a link to a file outside", library / "escape.wav", std::unexpected(FileRefusal::Forbidden)},
      {"a linked folder outside", library / "up/secret.txt", std::unexpected(FileRefusal::Forbidden)},
      {"dot-dot out of the folder", library / "../../secret.txt", std::unexpected(FileRefusal::Forbidden)},
      {"a sibling sharing the prefix", root / "Music/Velmora-other/x.wav",
       std::unexpected(FileRefusal::Forbidden)},
      {"a file outside", root / "secret.txt", std::unexpected(FileRefusal::Forbidden)},
      {"a missing file outside", root / "nothing.wav", std::unexpected(FileRefusal::Forbidden)},
      {"a missing file inside", library / "PK01/none.wav", std::unexpected(FileRefusal::NotFound)},
      {"the folder itself", library, std::unexpected(FileRefusal::NotFound)},
      {"a relative path", "PK01/Drums/kick one.wav", std::unexpected(FileRefusal::NotFound)},
  };
  for (const Case& c : cases) EXPECT_EQ(grants.resolve(c.requested), c.expected) << c.what;
}

TEST_F(FileGrantsTest, OnlyTheLastGrantedFolderIsServedAndItMayAppearLater) {
  const fs::path kick = library / "PK01/Drums/kick one.wav";
  FileGrants grant;
  EXPECT_EQ(grant.resolve(kick), std::unexpected(FileRefusal::Forbidden)) << "nothing granted yet";
  // A trailing slash must not change what the grant covers.
  grant.grant_only(library.string() + "/");
  EXPECT_EQ(grant.resolve(kick), kick);

  const fs::path future = root / "Later";
  // The folder does not exist yet. The grant is remembered as given, requests below it are
  // Forbidden, and once the folder is created the same grant serves its files without a second
  // call.
  grant.grant_only(future);
  EXPECT_EQ(grant.granted(), future);
  EXPECT_EQ(grant.resolve(kick), std::unexpected(FileRefusal::Forbidden)) << "the folder granted before";
  EXPECT_EQ(grant.resolve(future / "a.wav"), std::unexpected(FileRefusal::Forbidden)) << "not there yet";
  fs::create_directories(future);
  write(future / "a.wav", "a");
  EXPECT_EQ(grant.resolve(future / "a.wav"), future / "a.wav");

  // An empty path takes the grant back; it does not stand for the current folder.
  grant.grant_only("");
  EXPECT_EQ(grant.granted(), std::nullopt);
  EXPECT_EQ(grant.resolve(future / "a.wav"), std::unexpected(FileRefusal::Forbidden));
}

// The matched copies' folder is served beside the sync folder, whichever sync folder comes and goes.
TEST_F(FileGrantsTest, AFolderGrantedAlsoStaysBesideTheReplacedOne) {
  const fs::path kick = library / "PK01/Drums/kick one.wav";
  const fs::path copies = root / "cache/match";
  fs::create_directories(copies / "abc-124-+3");
  const fs::path copy = copies / "abc-124-+3/Kick (124 BPM).wav";
  write(copy, "RIFFcopy");
  FileGrants grant;
  grant.grant_also(copies);
  // Here an empty path changes nothing: the copies folder granted just before is still served.
  grant.grant_also("");
  EXPECT_EQ(grant.resolve(copy), copy);
  EXPECT_EQ(grant.resolve(kick), std::unexpected(FileRefusal::Forbidden));
  grant.grant_only(library);
  EXPECT_EQ(grant.resolve(copy), copy);
  EXPECT_EQ(grant.resolve(kick), kick);
  // Replaces the library with a folder that does not exist in this test. Kick is refused again,
  // while the copy is untouched by the change.
  grant.grant_only(root / "Later");
  EXPECT_EQ(grant.resolve(copy), copy);
  EXPECT_EQ(grant.resolve(kick), std::unexpected(FileRefusal::Forbidden));
  // Its own rules hold as well: nothing outside it through a detour or a link.
  fs::create_symlink(root / "secret.txt", copies / "escape.wav");
  EXPECT_EQ(grant.resolve(copies / "escape.wav"), std::unexpected(FileRefusal::Forbidden));
  EXPECT_EQ(grant.resolve(copies / "../../secret.txt"), std::unexpected(FileRefusal::Forbidden));
  EXPECT_EQ(grant.resolve(root / "cache/other.wav"), std::unexpected(FileRefusal::Forbidden));
}

TEST_F(FileGrantsTest, AGrantedFolderThatIsALinkIsFollowed) {
  fs::create_directory_symlink(library, root / "Shortcut");
  FileGrants via_link;
  via_link.grant_only(root / "Shortcut");
  // Grant and request are both resolved before they are compared, so the answer names the library
  // and not the shortcut. A link inside that leads out is still refused.
  EXPECT_EQ(via_link.resolve(root / "Shortcut/PK01/Drums/kick one.wav"), library / "PK01/Drums/kick one.wav");
  EXPECT_EQ(via_link.resolve(root / "Shortcut/escape.wav"), std::unexpected(FileRefusal::Forbidden));
}

TEST(FileUrl, DecodesPercentEncodedAbsolutePaths) {
  // Escapes decode to raw bytes, so %C3%A9 becomes the two UTF-8 bytes of one letter, and hex
  // digits may be in either case. Paths that are not absolute, broken or cut-off escapes and an
  // encoded zero byte give nullopt, since a zero byte would end the name early in system calls.
  struct Case {
    std::string_view encoded;
    std::optional<fs::path> expected;
  } cases[] = {
      {"/home/a/My%20Sounds/kick%231.wav", fs::path("/home/a/My Sounds/kick#1.wav")},
      {"/home/a/caf%C3%A9.wav", fs::path("/home/a/caf\xC3\xA9.wav")},
      {"/home/a/%e2%80%a6.wav", fs::path("/home/a/\xE2\x80\xA6.wav")},
      {"/plain/path.wav", fs::path("/plain/path.wav")},
      {"/a/%2E%2E/b", fs::path("/a/../b")},  // decoded; the grant check resolves it
      {"relative/x.wav", std::nullopt},
      {"", std::nullopt},
      {"/bad/%zz", std::nullopt},
      {"/bad/%4", std::nullopt},
      {"/bad/%", std::nullopt},
      {"/nul/%00x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(path_from_file_url(c.encoded), c.expected) << c.encoded;
}

TEST(FileUrl, MediaTypesByExtension) {
  // The extension is matched whatever its case; a missing or unknown one falls back to the general
  // binary type.
  struct Case {
    const char* name;
    std::string_view type;
  } cases[] = {
      {"a.wav", "audio/wav"},
      {"a.WAV", "audio/wav"},
      {"a.mp3", "audio/mpeg"},
      {"a.flac", "audio/flac"},
      {"a.aif", "audio/aiff"},
      {"a.ogg", "audio/ogg"},
      {"a.mid", "audio/midi"},
      {"a.js", "text/javascript"},
      {"index.html", "text/html"},
      {"a.css", "text/css"},
      {"a.svg", "image/svg+xml"},
      {"a.png", "image/png"},
      {"noext", "application/octet-stream"},
      {"a.exe", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(media_type_for(c.name), c.type) << c.name;
}

}  // namespace
}  // namespace porvik

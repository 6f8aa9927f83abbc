/*
 * Checks the text rules that decide where a sound's file goes and whether it may go there. Paths
 * are handled as components, so doubled slashes and inner "." parts make no difference, while ".."
 * is refused or kept as written, never resolved. Most tests are tables of inputs and expected
 * answers that need no files on disk. The Windows rules are among them on whatever system the
 * tests run, because the destination checks cover them and the key function takes the system as an
 * argument.
 */
#include "sync/plan_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sync/manifest_sound.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;
using test::sound;

TEST(PlanPaths, SamePathComparesComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // A trailing slash adds no component, but a missing leading slash makes the path a different
  // one. A "." is skipped only after the start: "./a" and "a" are not the same path here.
  const Case cases[] = {
      {"/m/Velmora/PK01/Drums/Kick.wav", "/m/Velmora/PK01/Drums/Kick.wav", true},
      {"/m/Velmora/PK01/Drums/Kick.wav", "/m//Velmora/PK01/./Drums/Kick.wav", true},
      {"/m/Velmora/PK01/Drums/", "/m/Velmora/PK01/Drums", true},
      {"/m/Velmora/PK01/Drums/Kick.wav", "/m/Velmora/PK01/drums/Kick.wav", false},
      {"/m/Velmora/PK01/Kick.wav", "m/Velmora/PK01/Kick.wav", false},
      {"/m/Velmora/PK01/Kick.wav", "/m/Velmora/PK01/Kick.wav/x", false},
      {"/m/a/../b", "/m/b", false},  // ".." is a component like any other
      {"./a", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(PlanPaths, DestinationsThatLeaveTheSyncFolderAreRefused) {
  struct Case {
    const char* pack;
    const char* path;
    std::optional<std::string_view> problem;
  };
  // A ".." is refused only as a whole component, so "a..b/..c/Kick..wav" passes, but "Drums/.." is
  // refused although it would stay inside the sync folder. Backslashes separate components too,
  // whatever the system. Absolute packs and paths are refused because joining an absolute path
  // replaces the folder before it. When several rules could apply, the expected text shows which
  // comes first: a drive such as "C:" is an unsafe path, while a colon elsewhere, as in "PK:01",
  // gets the colon text.
  const Case cases[] = {
      {"PK01", "Drums/Kick 01.wav", std::nullopt},
      {"PK01", "a..b/..c/Kick..wav", std::nullopt},
      {"PK01", "./Kick.wav", std::nullopt},
      {"", "Kick.wav", kNoPackCodeText},
      {"/etc", "passwd", kUnsafePathText},
      {"PK01", "/etc/passwd", kUnsafePathText},
      {"PK01", "../../outside.wav", kUnsafePathText},
      {"PK01", "Drums/../../outside.wav", kUnsafePathText},
      {"..", "Kick.wav", kUnsafePathText},
      {"PK01", "Drums\\..\\..\\outside.wav", kUnsafePathText},
      {"\\PK01", "Kick.wav", kUnsafePathText},
      {"C:", "Kick.wav", kUnsafePathText},
      {"PK01", "c:\\Windows\\x.wav", kUnsafePathText},
      {"PK01", "Drums/..", kUnsafePathText},
      // Names Windows opens as devices, in any case, with any extension, with the dots and blanks it
      // drops, and COM and LPT with a superscript digit, which Windows reads as a digit there.
      {"PK01", "CON", kDeviceNameText},
      {"PK01", "Drums/con.wav", kDeviceNameText},
      {"PK01", "Drums\\Aux.tar.gz", kDeviceNameText},
      {"nul", "Kick.wav", kDeviceNameText},
      {"PK01", "Prn. .", kDeviceNameText},
      {"PK01", "CON .wav", kDeviceNameText},
      {"PK01", "COM1.wav", kDeviceNameText},
      {"PK01", "lpt9/Kick.wav", kDeviceNameText},
      {"PK01", "Com0.mid", kDeviceNameText},
      {"PK01", "COM\xC2\xB9.wav", kDeviceNameText},  // COM¹
      {"PK01", "lpt\xC2\xB3", kDeviceNameText},      // lpt³
      {"PK01", "COM10.wav", std::nullopt},
      {"PK01", "COM.wav", std::nullopt},
      {"PK01", "CONSOLE.wav", std::nullopt},
      {"PK01", "Icon.wav", std::nullopt},
      {"PK01", "CON x.wav", std::nullopt},
      {"PK01", ".CON", std::nullopt},
      {"PK01", "COM\xC2\xB4.wav", std::nullopt},  // COM´: not a digit
      // A colon names a stream of a file on Windows.
      {"PK01", "Kick.wav:stream", kColonText},
      {"PK:01", "Kick.wav", kColonText},
      {"PK01", "Drums/a:b/Kick.wav", kColonText},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(destination_problem(sound("s", c.pack, c.path)), c.problem) << c.pack << " | " << c.path;
  }
  // This case stands outside the table because a const char* would end at the NUL. The length 9
  // counts "Kick", the NUL and ".wav", so the whole name reaches the check.
  EXPECT_EQ(destination_problem(sound("s", "PK01", std::string("Kick\0.wav", 9))), kUnsafePathText);
}

TEST(PlanPaths, DestinationKeysAreEqualExactlyWhenTheSystemWouldOpenOneFile) {
  struct Case {
    const char* a;
    const char* b;
    bool same_posix;
    bool same_windows;
  };
  // The first flag is for POSIX keys, which keep case, backslashes and trailing dots or blanks
  // apart; the second is for Windows keys, which fold them together. A key that is too loose would
  // take two sounds for one file, and one that is too strict would let two sounds write to the
  // same file. The Stra\xC3\x9F literal is split because a hex escape takes as many hex digits as
  // follow, and the "e" of "e.wav" would become part of it.
  const Case cases[] = {
      {"/m/V/PK/Drums/Kick.wav", "/m/V/PK/Drums/./Kick.wav", true, true},
      {"/m/V/PK/Drums/Kick.wav", "/m/V/PK//Drums/Kick.wav", true, true},
      {"/m/V/PK/Drums/Kick.wav", "/m/V/PK/Drums/Kick.wav/", true, true},
      {"/m/V/PK/Drums/Kick.wav", "/m/V/PK/drums/KICK.wav", false, true},
      {"/m/V/PK/Drums/Kick.wav", "/m/V/PK\\Drums\\Kick.wav", false, true},
      {"/m/V/PK/Drums/Kick.wav", "/m/V/PK/Drums/Kick.wav. ", false, true},
      {"/m/V/PK/Ärger.wav", "/m/V/PK/ärger.WAV", false, true},
      {"/m/V/PK/Drums/Kick.wav", "/m/V/PK/Drums/Kick2.wav", false, false},
      {"/m/V/PK/a/../Kick.wav", "/m/V/PK/Kick.wav", false, false},  // ".." is refused, not resolved
      {"C:\\M\\V\\PK\\Kick.wav", "c:/m/v/pk/kick.wav", false, true},
      // Windows upper-cases each unit by itself: ς and σ, ı and i, ſ and s, µ and μ are one name.
      {"/m/V/PK/\xCF\x83.wav", "/m/V/PK/\xCF\x82.wav", false, true},     // σ, ς
      {"/m/V/PK/Kick \xC4\xB1.wav", "/m/V/PK/Kick i.wav", false, true},  // ı, i
      {"/m/V/PK/\xC5\xBFnare.wav", "/m/V/PK/Snare.wav", false, true},    // ſ, S
      {"/m/V/PK/\xC2\xB5s.wav", "/m/V/PK/\xCE\xBCs.wav", false, true},   // µ, μ
      {"/m/V/PK/Stra\xC3\x9F"
       "e.wav",
       "/m/V/PK/Strasse.wav", false, false},                               // ß is not ss
      {"/m/V/PK/\xC3\x9F.wav", "/m/V/PK/\xE1\xBA\x9E.wav", false, false},  // ß, ẞ
  };
  for (const auto& c : cases) {
    // Only the equality of two keys is tested, so the form of a key can change as long as the same
    // pairs stay equal.
    EXPECT_EQ(destination_key(c.a, false) == destination_key(c.b, false), c.same_posix)
        << c.a << " vs " << c.b;
    EXPECT_EQ(destination_key(c.a, true) == destination_key(c.b, true), c.same_windows)
        << c.a << " vs " << c.b;
  }
}

TEST(PlanPaths, DestinationIsFolderPackAndPath) {
  const ManifestFile f = sound("s", "PK01", "Drums/Kick 01.wav");
  EXPECT_EQ(destination("/m/Velmora", f), fs::path("/m/Velmora/PK01/Drums/Kick 01.wav"));
  // The text form matches what the platform's own join gives.
  for (const char* folder : {"/m/Velmora", "/m/Velmora/", "/", "Velmora", "rel/dir/"}) {
    // The folders cover a trailing slash, the root and relative paths, where a plain join with "/"
    // would double the separator: "/" has to give "/PK01/Drums/Kick 01.wav".
    EXPECT_EQ(destination_text(folder, f), path_text(fs::path(folder) / "PK01" / "Drums/Kick 01.wav"))
        << folder;
  }
}

TEST(PlanPaths, ComponentsBelowAFolder) {
  struct Case {
    const char* folder;
    const char* path;
    std::optional<std::vector<std::string_view>> below;
  };
  using Parts = std::vector<std::string_view>;
  // The folder has to match component by component: "/m/VelmoraOld" begins with the text of
  // "/m/Velmora" but is another folder, and so is one that differs in case. The folder itself has
  // nothing below it and gives no value, not an empty list. An empty folder stands for relative
  // paths, whose components are all returned.
  const Case cases[] = {
      {"/m/Velmora", "/m/Velmora/PK01/Drums/Kick.wav", Parts{"PK01", "Drums", "Kick.wav"}},
      {"/m/Velmora/", "/m//Velmora/./PK01/Kick.wav", Parts{"PK01", "Kick.wav"}},
      {"", "PK01/Kick.wav", Parts{"PK01", "Kick.wav"}},
      {"/", "/PK01/Kick.wav", Parts{"PK01", "Kick.wav"}},
      {"/m/Velmora", "/m/Velmora", std::nullopt},
      {"/m/Velmora", "/m/Old/PK01/Kick.wav", std::nullopt},
      {"/m/Velmora", "/m/VelmoraOld/PK01/Kick.wav", std::nullopt},
      {"/m/Velmora", "/m/velmora/PK01/Kick.wav", std::nullopt},
      {"/m/Velmora", "/m/Velmora/PK01/../../Kick.wav", std::nullopt},
      {"/m/Velmora", "m/Velmora/PK01/Kick.wav", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(components_below(c.folder, c.path), c.below) << c.folder << " | " << c.path;
}

TEST(PlanPaths, ATemporaryFileIsTheLastComponentWithPart) {
  struct Case {
    const char* dest;
    const char* part;
  };
  // A name with an extension gets ".part" after it, and one without gets "..part". The leading dot
  // of ".hidden" starts no extension, and "Take." already ends in one of the two dots, so it would
  // share its temporary name with "Take". A trailing slash or "/." is dropped first, so that the
  // suffix joins the name and does not become a file inside it.
  const Case cases[] = {
      {"/v/PK01/Kick 01.wav", "/v/PK01/Kick 01.wav.part"},
      {"/v/PK01/Notes", "/v/PK01/Notes..part"},
      {"/v/PK01/.hidden", "/v/PK01/.hidden..part"},
      {"/v/PK01/Take.", "/v/PK01/Take..part"},
      {"/v/PK01/Drums/", "/v/PK01/Drums..part"},
      {"/v/PK01/Drums/.", "/v/PK01/Drums..part"},
      {"Notes", "Notes..part"},
  };
  // One string serves all cases, so text left over from a longer earlier result would show up in a
  // shorter one, such as the final "Notes..part".
  std::string part;
  for (const auto& c : cases) {
    part_text(part, c.dest);
    EXPECT_EQ(part, c.part) << c.dest;
  }
}

}  // namespace
}  // namespace porvik

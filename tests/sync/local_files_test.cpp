/*
 * Holds the directly written JSON of the local file index to the text that building a Json value
 * and serializing it would give, byte for byte. The fixture opens a library database in a
 * temporary profile; tests record rows in it, build the same rows with expected() and compare the
 * two texts. The piecewise writer is checked against local_files in turn, so a change to the
 * output has to keep the string escaping, the row order and both ways of writing in step.
 */
#include "sync/local_files.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "store/database.h"
#include "support/temp_profile.h"
#include "sync/library.h"

namespace porvik {
namespace {

TEST(JsonText, StringsAreWrittenExactlyAsTheSerializerWritesThem) {
  std::string every_ascii;
  // The counter is an int because a signed char stops at 127 and would never reach 0x80, so the
  // loop would not end. The string starts with a NUL byte, so it has to stay a std::string with
  // its length.
  for (int c = 0; c < 0x80; ++c) every_ascii += static_cast<char>(c);
  const std::string cases[] = {
      "",
      every_ascii,
      "quote \" back \\ slash / solidus",
      "Zo\xC3\xAB \xE2\x80\xA6 \xF0\x9F\xA5\x81 drums",
      "\xFF",               // not UTF-8 at all
      "cut short \xC3",     // a sequence that ends early
      "overlong \xC0\xAF",  // an overlong slash
      "surrogate \xED\xA0\x80",
      "tail \xF4\x90\x80\x80",  // beyond U+10FFFF
      "escaped\t\"first\", then \xC3\xAB and \xFF",
  };
  for (const auto& text : cases) {
    std::string written = "[1,";  // what came before stays as it was
    append_json_string(written, text);
    EXPECT_EQ(written, "[1," + to_compact(Json(text))) << testing::PrintToString(text);
  }
}

class LocalFilesTest : public ::testing::Test {
 protected:
  LocalFilesTest() {
    auto db = open_library_db(profile.data_dir(), profile.config_dir());
    EXPECT_TRUE(db) << db.error();
    lib.db = std::move(*db);
  }

  static ManifestFile sound(std::string id, std::string pack, std::string path) {
    ManifestFile f;
    f.sample_id = std::move(id);
    f.pack_code = std::move(pack);
    f.path = std::move(path);
    // Quotes and a backslash make the name change when it is escaped, so a writer that copies it
    // raw fails the comparison.
    f.name = "Tape \"Hiss\" \\ 2";
    f.type = "LOOP";
    f.instrument = "Texture";
    f.bpm = -90;
    f.key = "F\xE2\x99\xAF min";
    f.bars = 8;
    // The largest unsigned 64-bit value, which a detour through a signed integer or a double would
    // not preserve.
    f.bytes = 18446744073709551615ull;
    f.sha256 = std::string(64, 'f');
    return f;
  }

  // The value the page reads, built member by member.
  static Json expected(const ManifestFile& f, const std::string& local_path) {
    Json o = Json::object();
    o["sampleId"] = f.sample_id;
    o["packCode"] = f.pack_code;
    o["path"] = f.path;
    o["name"] = f.name;
    o["type"] = f.type;
    o["instrument"] = f.instrument;
    // An absent optional is written as an explicit null; the member is not left out.
    o["bpm"] = f.bpm ? Json(*f.bpm) : Json(nullptr);
    o["key"] = f.key ? Json(*f.key) : Json(nullptr);
    o["bars"] = f.bars ? Json(*f.bars) : Json(nullptr);
    o["bytes"] = f.bytes;
    o["sha256"] = f.sha256;
    o["localPath"] = local_path;
    return o;
  }

  // Declared before lib, so it is destroyed after it and outlives the database opened in its
  // directories.
  test::TempProfile profile;
  Library lib;
};

TEST_F(LocalFilesTest, AnEmptyIndexIsAnEmptyArray) {
  EXPECT_EQ(local_files(lib), "[]");
}

TEST_F(LocalFilesTest, RowsComeByPackThenPathWithEveryMemberInOrder) {
  ManifestFile full = sound("s1", "PK02", "Loops/b\tc.wav");
  ManifestFile bare = sound("s2", "PK01", "Z/last.wav");
  bare.bpm.reset();
  bare.key.reset();
  bare.bars.reset();
  bare.bytes = 0;
  ManifestFile first = sound("s3", "PK01", "A/first.mid");
  // Zero is a present value and must be written as 0, unlike the reset bpm of the row before,
  // which becomes null.
  first.bpm = 0;
  lib.db->record_file(full, "/music/PK02/Loops/b\tc.wav");
  lib.db->record_file(bare, "/music/PK01/Z/last.wav");
  lib.db->record_file(first, "/music/PK01/A/first.mid");

  // The rows were recorded as s1, s2, s3 and come back as s3, s2, s1: PK01 before PK02, and within
  // PK01 "A/first.mid" before "Z/last.wav".
  const Json want =
      Json::array({expected(first, "/music/PK01/A/first.mid"), expected(bare, "/music/PK01/Z/last.wav"),
                   expected(full, "/music/PK02/Loops/b\tc.wav")});
  EXPECT_EQ(local_files(lib), to_compact(want));
}

TEST_F(LocalFilesTest, WrittenInPiecesAsTheRowsComeTheTextIsTheSame) {
  const auto pieces_of = [&] {
    std::vector<std::string> pieces;
    // Each piece is copied into a string of its own, so the collected list does not depend on how
    // long the view stays valid.
    EXPECT_TRUE(write_local_files(lib, [&](std::string_view piece) { pieces.emplace_back(piece); }));
    return pieces;
  };
  EXPECT_EQ(pieces_of(), std::vector<std::string>{"[]"});

  for (int i = 0; i < 600; ++i) {  // about 200 KB: several pieces
    const std::string n = std::to_string(i);
    lib.db->record_file(sound("s" + n, "PK" + std::to_string(i % 3), "F/" + n), "/music/" + n);
  }
  const auto pieces = pieces_of();
  EXPECT_GT(pieces.size(), 2u);
  std::string joined;
  // Only the joined text is compared, which leaves the writer free to split it anywhere.
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, local_files(lib));
}

}  // namespace
}  // namespace porvik

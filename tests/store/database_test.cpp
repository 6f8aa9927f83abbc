/*
 * Writes rows to the library's SQLite index through open_library_db and reads them back, either
 * from the same LibraryDb, from one opened again later, or through a second raw connection to the
 * same library.sqlite. That raw connection is also how some tests spoil the data underneath an
 * open LibraryDb. The failure tests compare the error text letter for letter, so rewording a
 * message breaks them. Folders left on disk after a failed open are checked as well.
 */
#include "store/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "support/temp_profile.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

// The optional fields (bpm, key, bars) are filled in, so a test can reset them and see whether the
// old values linger.
ManifestFile sound(std::string id, std::string pack, std::string path) {
  ManifestFile f;
  f.sample_id = std::move(id);
  f.pack_code = std::move(pack);
  f.path = std::move(path);
  f.name = "Name " + f.sample_id;
  f.type = "LOOP";
  f.instrument = "Drums";
  f.bpm = 120;
  f.key = "A min";
  f.bars = 4;
  f.bytes = 1234;
  f.sha256 = std::string(64, 'a');
  return f;
}

// The profile outlives a test's databases, so calling open() again in one test reaches the same
// files; that is how reopening is tested.
class LibraryDbTest : public ::testing::Test {
 protected:
  std::unique_ptr<LibraryDb> open() {
    auto db = open_library_db(profile.data_dir(), profile.config_dir());
    EXPECT_TRUE(db) << db.error();
    return std::move(*db);
  }
  test::TempProfile profile;
};

TEST_F(LibraryDbTest, FirstOpenCreatesFoldersAndEmptyTables) {
  auto db = open();
  EXPECT_TRUE(fs::is_directory(profile.config_dir()));
  EXPECT_TRUE(fs::exists(profile.data_dir() / "library.sqlite"));
  EXPECT_TRUE(db->list_files()->empty());
  EXPECT_TRUE(db->known_files().value().empty());
  EXPECT_TRUE(db->installed_plugin_versions().empty());
}

TEST_F(LibraryDbTest, RowsSurviveReopeningAndRecordReplacesTheWholeRow) {
  {
    // The block closes this connection before the next one opens, so the second reads what reached
    // the disk.
    auto db = open();
    db->record_file(sound("s1", "PK", "a.wav"), "/old/PK/a.wav");
  }
  auto db = open();
  ManifestFile changed = sound("s1", "PK2", "b.wav");
  // The stored row has 120, "A min" and 4 here. An update that skipped absent values would keep
  // them, and the comparison with the changed file would fail.
  changed.bpm.reset();
  changed.key.reset();
  changed.bars.reset();
  db->record_file(changed, "/new/PK2/b.wav");

  auto rows = db->list_files();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].file, changed);
  EXPECT_EQ((*rows)[0].local_path, "/new/PK2/b.wav");
  EXPECT_EQ(db->known_files().value().at("s1").local_path(), "/new/PK2/b.wav");
}

TEST_F(LibraryDbTest, ABatchOfRowsIsCommittedTogetherAndSurvivesReopening) {
  {
    auto db = open();
    // Declared after db, so it is destroyed first and ends while the connection is still open.
    LibraryDb::Batch outer(*db);
    db->record_file(sound("s1", "PK", "a.wav"), "/m/PK/a.wav");
    {
      LibraryDb::Batch inner(*db);  // inside another: it adds no commit of its own
      db->record_stamp("s1", "/m/PK/a.wav", FileStamp{4, 7});
    }
    // Written after the inner batch has ended, to show that the outer one still carries on to its
    // own end.
    db->record_file(sound("s2", "PK", "b.wav"), "/m/PK/b.wav");
  }
  auto db = open();
  const auto known = db->known_files().value();
  EXPECT_EQ(known.size(), 2u);
  EXPECT_EQ(known.at("s1").stamp(), (FileStamp{4, 7}));
  EXPECT_TRUE(known.contains("s2"));
}

TEST_F(LibraryDbTest, ListsByPackThenPathInByteOrder) {
  auto db = open();
  db->record_file(sound("1", "pk", "a.wav"), "x");
  db->record_file(sound("2", "PK", "b.wav"), "x");
  db->record_file(sound("3", "PK", "B.wav"), "x");
  db->record_file(sound("4", "PK", "a.wav"), "x");
  std::vector<std::string> order;
  // Held in a variable because the loop below refers into the list; it has to outlive the loop.
  const auto rows = db->list_files();
  for (const auto& row : *rows) order.push_back(row.file.sample_id);
  // Capitals sort before small letters: "PK" (0x50) precedes "pk" (0x70), and within PK "B.wav"
  // (0x42) precedes "a.wav" (0x61), then "b.wav".
  EXPECT_EQ(order, (std::vector<std::string>{"3", "4", "2", "1"}));
}

TEST_F(LibraryDbTest, LargeSizesKeepTheirValueThroughTheSignedColumn) {
  auto db = open();
  ManifestFile big = sound("big", "PK", "big.wav");
  // 1099511627783, beyond 32 bits: cut to 32 bits it would read back as 7.
  big.bytes = (1ull << 40) + 7;
  db->record_file(big, "x");
  EXPECT_EQ(db->list_files()->at(0).file.bytes, big.bytes);
}

TEST_F(LibraryDbTest, ForgetAndPluginsAndTimestamps) {
  auto db = open();
  db->record_file(sound("s1", "PK", "a.wav"), "x");
  db->forget_file("s1");
  db->forget_file("never-there");
  EXPECT_TRUE(db->list_files()->empty());

  db->record_plugin("zeta", "1.0");
  db->record_plugin("alpha", "2.0");
  // A second record for the same plug-in replaces its version, and the list comes back by name,
  // not in the order of recording.
  db->record_plugin("zeta", "1.1");
  EXPECT_EQ(db->installed_plugin_versions(),
            (std::vector<std::pair<std::string, std::string>>{{"alpha", "2.0"}, {"zeta", "1.1"}}));

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((profile.data_dir() / "library.sqlite").c_str(), &raw), SQLITE_OK);
  sqlite::Connection check(raw);
  auto stmt = sqlite::Statement::prepare(check, "select installed_at from plugins limit 1");
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->step(), sqlite::Statement::Step::Row);
  EXPECT_TRUE(std::regex_match(*stmt->text(0), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST_F(LibraryDbTest, ARowOfTheWrongTypeFailsTheListingWithoutAPartialList) {
  auto db = open();
  db->record_file(sound("a", "A", "a.wav"), "x");
  db->record_file(sound("b", "B", "b.wav"), "x");
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((profile.data_dir() / "library.sqlite").c_str(), &raw), SQLITE_OK);
  sqlite::Connection other(raw);
  // Row a stays sound and its pack sorts first, so a listing that stopped at b could have handed
  // back a alone; the whole call must fail instead.
  ASSERT_EQ(sqlite3_exec(other.get(), "update files set bytes = 'many' where sample_id = 'b'", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  auto rows = db->list_files();
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "Invalid column type Text at index: 9, name: bytes");
  // The sync plan skips such rows instead.
  EXPECT_EQ(db->known_files().value().size(), 2u);
}

// Damages the pages after the first (the schema's) of a closed index: every table's rows.
void damage_rows(const fs::path& file) {
  // Opening for both reading and writing keeps the existing contents; writing alone would empty
  // the file. Bytes 4096 to 20479 are then overwritten.
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(4096);
  const std::string garbage(4096 * 4, '\xA5');
  f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

TEST_F(LibraryDbTest, AnIndexThatCannotBeReadIsTheDatabasesErrorNotAnEmptyIndex) {
  struct Case {
    const char* what;
    const char* damage;  // SQL run on a second connection, or nothing for damaged pages
    const char* error;
  };
  const Case cases[] = {
      {"files table gone", "drop table files", "no such table: files"},
      {"looks table gone", "drop table file_stamps", "no such table: file_stamps"},
      {"pages damaged", nullptr, "database disk image is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Damage lasts, so each case gets a profile of its own.
    test::TempProfile fresh;
    auto db = open_library_db(fresh.data_dir(), fresh.config_dir());
    ASSERT_TRUE(db) << db.error();
    // Enough rows to spill past the first page: their 64-digit hashes alone come to 12800
    // characters.
    for (int i = 0; i < 200; ++i) (*db)->record_file(sound("s" + std::to_string(i), "A", "a.wav"), "x");
    const fs::path file = fresh.data_dir() / "library.sqlite";
    // The SQL cases leave db open, so the failure is met by a connection that opened on a sound
    // index.
    if (c.damage) {
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
      sqlite::Connection other(raw);
      ASSERT_EQ(sqlite3_exec(other.get(), c.damage, nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
      db->reset();  // closing folds the write-ahead log into the file
      damage_rows(file);
      // The first page is intact, so opening must still succeed; the damage shows only when the
      // rows are read.
      db = open_library_db(fresh.data_dir(), fresh.config_dir());
      ASSERT_TRUE(db) << db.error();
    }
    const auto known = (*db)->known_files();
    ASSERT_FALSE(known);
    EXPECT_EQ(known.error(), c.error);
  }
}

TEST_F(LibraryDbTest, AnUncreatableDataFolderFailsAndLeavesNothingBehind) {
  fs::create_directories(profile.home() / ".local");
  // The temporary stream closes at the end of this statement, so the file is in place before the
  // open tries to make a folder beneath it.
  std::ofstream(profile.home() / ".local/share") << "a file where a folder should be";
  auto db = open_library_db(profile.data_dir(), profile.config_dir());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "Not a directory (os error 20)");
  EXPECT_FALSE(fs::exists(profile.config_dir()));
}

TEST_F(LibraryDbTest, AnUnopenableDatabaseRemovesTheFoldersItMade) {
  // This also makes the data folder, so only the config folder is left for the failing open to
  // create and take away again.
  fs::create_directories(profile.data_dir() / "library.sqlite");  // a folder in the file's place
  auto db = open_library_db(profile.data_dir(), profile.config_dir());
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "unable to open database file");
  EXPECT_FALSE(fs::exists(profile.config_dir()));
  EXPECT_TRUE(fs::exists(profile.data_dir()));  // it was there before
}

}  // namespace
}  // namespace porvik

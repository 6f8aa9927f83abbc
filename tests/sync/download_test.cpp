#include "sync/download.h"

#include <gtest/gtest.h>

#include "sync/plan_paths.h"
#include "sync/sync_fixture.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;
using standin::FileFault;

// A name with an extension just gains ".part", while one without gets two dots: "Notes" becomes
// "Notes..part". std::filesystem sees no extension in ".hidden", so it follows the second form,
// and the lone dot of "trailing." counts as its extension.
TEST(PartPath, ExtensionIsFollowedByPart) {
  struct Case {
    const char* dest;
    const char* part;
  };
  const Case cases[] = {
      {"/v/PK01/Kick 01.wav", "/v/PK01/Kick 01.wav.part"}, {"/v/PK01/Notes", "/v/PK01/Notes..part"},
      {"/v/PK01/.hidden", "/v/PK01/.hidden..part"},        {"/v/PK01/a.b.mid", "/v/PK01/a.b.mid.part"},
      {"/v/PK01/trailing.", "/v/PK01/trailing..part"},     {"Notes", "Notes..part"},
  };
  for (const auto& c : cases) EXPECT_EQ(part_path(c.dest), fs::path(c.part)) << c.dest;
}

// Each sound of the batch gets its job even when the reply has no usable link for it: here "b" is
// a number, "c" is absent and "D" differs from "d" in case. The missing link is left for the
// download step to report.
TEST(JobsFromReply, ALinkIsAStringNamedExactlyLikeTheSound) {
  std::vector<ManifestFile> batch(4);
  batch[0].sample_id = "a";
  batch[1].sample_id = "b";
  batch[2].sample_id = "c";
  batch[3].sample_id = "D";
  for (auto& f : batch) f.pack_code = "PK", f.path = f.sample_id + ".wav";
  const Json reply = Json::parse(R"({"urls":{"a":"http://x/a","b":7,"d":"http://x/d"},"other":1})");
  const auto jobs = jobs_from_reply(reply, batch, "/v");
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[0].link, "http://x/a");
  EXPECT_EQ(jobs[0].dest, fs::path("/v/PK/a.wav"));
  EXPECT_FALSE(jobs[1].link);
  EXPECT_FALSE(jobs[2].link);
  EXPECT_FALSE(jobs[3].link);  // names match exactly
  // Replies of the wrong shape (null, an array under "urls", an array at the top) must neither
  // throw nor yield a link.
  for (const Json& odd : {Json(nullptr), Json::parse(R"({"urls":["http://x/a"]})"), Json::parse("[1]")}) {
    for (const auto& job : jobs_from_reply(odd, batch, "/v")) EXPECT_FALSE(job.link);
  }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class DownloadTest : public test::SyncTest {};

TEST_F(DownloadTest, FailuresGiveTheirLinesAndLeaveNoPartFileAndTheOldFileAlone) {
  struct Case {
    const char* id;
    FileFault fault;
    std::string message;
  };
  // A missing link and one that is not a string read the same to the user, a refusal carries the
  // server's status line, and a link with a file scheme gets its own text.
  const Case cases[] = {
      {"missing", FileFault::MissingLink, "no download link"},
      {"number", FileFault::NonStringLink, "no download link"},
      {"gone", FileFault::NotFound, "download refused (404 Not Found)"},
      {"expired", FileFault::Forbidden, "download refused (403 Forbidden)"},
      {"garbled", FileFault::WrongBytes, "checksum mismatch"},
      {"local", FileFault::FileSchemeLink, std::string(kLinkSchemeText)},
  };
  std::vector<standin::LibrarySound> sounds{sound("good-1", "fine content")};
  for (const auto& c : cases) {
    sounds.push_back(sound(c.id, std::string("new content of ") + c.id));
    files().set_fault(c.id, c.fault);
    // The older copy is put on the disk without an index row, so the sync has to fetch the sound,
    // and a failure must leave this copy as it was.
    write(dest(sounds.back()), "older copy");
  }
  sounds.push_back(sound("good-2", "more fine content"));
  set_library(sounds);

  // Failed files do not make the run itself an error; they are listed in its result.
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 2u);
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back("Sound " + std::string(c.id) + ": " + c.message);
  std::vector<std::string> failed = result->failed;  // completion order: compare as sets
  std::sort(failed.begin(), failed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(failed, expected);

  // The healthy sounds sit at both ends of the list, so with eight sounds this covers indexes 1 to
  // 6, the faulty ones.
  for (std::size_t i = 1; i + 1 < sounds.size(); ++i) {
    EXPECT_EQ(read(dest(sounds[i])), "older copy") << sounds[i].sample_id;
    EXPECT_FALSE(fs::exists(part_path(dest(sounds[i])))) << sounds[i].sample_id;
  }
  EXPECT_EQ(read(dest(sounds.front())), "fine content");
  EXPECT_EQ(read(dest(sounds.back())), "more fine content");
  const auto known = lib->db->known_files().value();
  // Only the two verified downloads have rows; the older copies are on the disk but were not
  // recorded.
  EXPECT_EQ(known.size(), 2u);

  // Progress still counts the failed files' bytes.
  const auto events = progress_events();
  // Eight sounds give nine events, one more than there are files, so a failed file moves the
  // progress on just as a finished one does.
  ASSERT_EQ(events.size(), sounds.size() + 1);
  EXPECT_EQ(events.back()["bytesDone"], events.back()["bytesTotal"]);
}

TEST_F(DownloadTest, ARedirectToAnotherSchemeIsNotFollowed) {
  set_library({sound("hop", "content")});
  files().set_fault("hop", FileFault::RedirectToFile);
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->failed.size(), 1u);
  // The wording is libcurl's own, passed on unchanged, so it depends on the libcurl in use.
  EXPECT_EQ(result->failed[0], "Sound hop: Protocol \"file\" not supported or disabled in libcurl");
  EXPECT_TRUE(tree(folder).empty());
}

TEST_F(DownloadTest, EntriesThatWouldLeaveTheSyncFolderFailAndWriteNothing) {
  const fs::path outside = profile.root() / "outside";
  // "up" and "deep" both climb one level above the sync folder: from PK01 two steps up, from
  // PK01/Loops three. "pack" does the same through its pack code, which therefore needs the same
  // check as the path.
  set_library({
      sound("up", "x", "../../outside/escaped.wav"),
      sound("deep", "x", "Loops/../../../outside/deep.wav"),
      sound("absolute", "x", (outside / "abs.wav").string()),
      sound("pack", "x", "pack.wav", "../outside"),
      sound("nopack", "x", "nopack.wav", ""),
      sound("fine", "fine bytes"),
  });
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 1u);
  std::vector<std::string> failed = result->failed;
  std::sort(failed.begin(), failed.end());
  const std::string unsafe(kUnsafePathText);
  EXPECT_EQ(failed, (std::vector<std::string>{"Sound absolute: " + unsafe, "Sound deep: " + unsafe,
                                              "Sound nopack: " + std::string(kNoPackCodeText),
                                              "Sound pack: " + unsafe, "Sound up: " + unsafe}));
  // Not even the directory may appear, so the path has to be refused before any parent folders are
  // created.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(tree(folder), std::vector<std::string>{"PK01/Loops/fine.wav"});
}

// The hash decides whether a body is accepted, so a short one is no failure. The file still does
// not count as in place on the next run, which is why both runs report one download.
TEST_F(DownloadTest, AShorterBodyWithTheRightHashIsKeptAndFetchedAgainNextTime) {
  set_library({sound("short", "short body")});
  files().set_fault("short", FileFault::ShortBody);
  for (int run = 0; run < 2; ++run) {
    auto result = sync();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->downloaded, 1u) << "run " << run;
    EXPECT_TRUE(result->failed.empty());
  }
}

// A body may never outgrow the size the manifest gives: one byte more, or a body that never ends,
// stops the download there, and nothing of it stays on the disk.
TEST_F(DownloadTest, ABodyLargerThanTheManifestSaysStopsAtOnceAndLeavesNoPart) {
  const auto long_one = sound("long", "long body");
  const auto endless = sound("endless", std::string(3000, 'e'));
  set_library({long_one, endless, sound("fine", "fine")});
  files().set_fault("long", FileFault::LongBody);
  files().set_fault("endless", FileFault::Endless);
  files().set_stall_cap(std::chrono::seconds(1));
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 1u);
  std::vector<std::string> failed = result->failed;
  std::sort(failed.begin(), failed.end());
  const std::string too_large(kTooLargeText);
  EXPECT_EQ(failed, (std::vector<std::string>{"Sound endless: " + too_large, "Sound long: " + too_large}));
  // The listing would show a ".part" file too, so this also proves that both oversized bodies were
  // removed, unlike a transfer that merely broke off.
  EXPECT_EQ(tree(folder), std::vector<std::string>{"PK01/Loops/fine.wav"});
}

TEST_F(DownloadTest, ABrokenTransferFailsWithTheClientsTextAndKeepsItsPartFile) {
  const auto cut = sound("cut", std::string(200000, 'c'));
  set_library({cut});
  files().set_fault("cut", FileFault::CutBody);
  auto result = sync();
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->failed.size(), 1u);
  // Only the start is compared, because libcurl goes on with the number of bytes still missing.
  EXPECT_TRUE(result->failed[0].starts_with("Sound cut: transfer closed with ")) << result->failed[0];
  EXPECT_FALSE(fs::exists(dest(cut)));
  // The next run writes the part file afresh.
  EXPECT_TRUE(fs::exists(part_path(dest(cut))));
  files().clear_faults();
  result = sync();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 1u);
  EXPECT_EQ(read(dest(cut)), std::string(200000, 'c'));
  EXPECT_FALSE(fs::exists(part_path(dest(cut))));
}

TEST_F(DownloadTest, ASilentDownloadFailsAsStalledAndTheOthersFinish) {
  set_library({sound("stuck", std::string(100000, 's')), sound("fine", "fine")});
  files().set_fault("stuck", FileFault::Stall);
  SyncOptions options;
  // A short period keeps the test quick; the stalled download is given up after about this long
  // without data.
  options.stall_period = std::chrono::milliseconds(300);
  auto result = sync(options);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 1u);
  EXPECT_EQ(result->failed, std::vector<std::string>{"Sound stuck: download stalled"});
  // The guard must be free again after a stall, so that a later sync can start.
  EXPECT_FALSE(lib->sync_guard.held());
}

// Never silent for a whole period, but far below the slowest rate: it fails as a silent one does, and
// its neighbour still arrives.
TEST_F(DownloadTest, ADownloadThatCrawlsFailsAsStalled) {
  set_library({sound("crawl", std::string(100000, 'c')), sound("fine", "fine")});
  files().set_fault("crawl", FileFault::Crawl);
  files().set_stall_cap(std::chrono::seconds(5));
  SyncOptions options;
  options.stall_period = std::chrono::milliseconds(300);
  auto result = sync(options);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->downloaded, 1u);
  EXPECT_EQ(result->failed, std::vector<std::string>{"Sound crawl: download stalled"});
}

// A link may lead to another host, so the session token and the client's own headers must stay out
// of file requests, while the service's calls need the token.
TEST_F(DownloadTest, LinksAreFetchedWithoutTheServicesHeaders) {
  set_library({sound("a", "aaa")});
  server->clear_requests();
  ASSERT_TRUE(sync());
  int file_requests = 0;
  for (const auto& r : server->requests()) {
    if (!r.path.starts_with("/files/")) {
      EXPECT_EQ(r.header("Authorization"), "Bearer " + session.token) << r.path;
      continue;
    }
    ++file_requests;
    EXPECT_FALSE(r.header("Authorization"));
    EXPECT_FALSE(r.header("x-client"));
    EXPECT_FALSE(r.header("User-Agent"));
  }
  // Without this count the loop would also pass if no file had been requested.
  EXPECT_EQ(file_requests, 1);
}

}  // namespace
}  // namespace porvik

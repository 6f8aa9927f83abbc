// The service faults a real network produces, each met by `porvikctl sync` against the stand-in:
// the exact text the user reads, and afterwards nothing that was synced before is lost, no file is
// half-written in its place, the index has rows only for files that verified, and a run without the
// fault makes the library whole.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "sync/download.h"
#include "sync/hashing.h"
#include "sync/porvikctl_fixture.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;
using standin::FileFault;

constexpr std::size_t kSoundBytes = 2000;
constexpr int kNewSounds = 150;  // two link batches: 100, then the rest

std::string content_of(const std::string& id, int version = 1) {
  std::string s = fmt::format("{} v{} ", id, version);
  while (s.size() < kSoundBytes) s += static_cast<char>('a' + s.size() % 26);
  return s;
}

// What one fault does to the stand-in, given the text of the manifest it would serve.
using Arrange = std::function<void(standin::Server&, standin::LibraryFiles&, const std::string& manifest)>;

struct FaultCase {
  const char* name;
  Arrange arrange;
  std::vector<std::string> sync_args;
  // The user's view: the exit status, standard error exactly, the summary and failure lines of
  // standard output (none when the run ended with an error).
  int exit_code;
  std::string err;
  std::vector<std::string> report;
  // Which sounds the index has rows for afterwards, and at which version of "changed".
  std::set<std::string> rows;
  int changed_version;
  // .part files left in the sync folder: only a transfer that broke off leaves one.
  std::vector<std::string> parts;
  // File requests the other host received.
  int from_mirror = 0;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

std::set<std::string> base_rows() {
  return {"kept", "changed"};
}
std::set<std::string> rows_with_new(int first_n) {
  auto rows = base_rows();
  for (int i = 0; i < first_n; ++i) rows.insert(fmt::format("n{:03}", i));
  return rows;
}

const std::string kCutLeft = fmt::format("transfer closed with {} bytes remaining to read", kSoundBytes / 2);
constexpr std::size_t kManifestCutShort = 1000;  // the manifest lists 152 sounds: far longer
const std::string kChangedPart = "PK01/Loops/changed.wav.part";

const FaultCase kCases[] = {
    {"ManifestCutMidBody",
     [](standin::Server& server, standin::LibraryFiles&, const std::string& manifest) {
       server.set_fault("/library/manifest",
                        {.status = 200, .body = manifest, .cut_after = manifest.size() - kManifestCutShort});
     },
     {},
     1,
     fmt::format("transfer closed with {} bytes remaining to read\n", kManifestCutShort),
     {},
     base_rows(),
     1,
     {}},
    {"ManifestServerErrorWithHtml",
     [](standin::Server& server, standin::LibraryFiles&, const std::string&) {
       server.set_fault("/library/manifest",
                        {.status = 503,
                         .body = "<html><body><h1>503 Service Unavailable</h1></body></html>",
                         .content_type = "text/html"});
     },
     {},
     1,
     "Something went wrong.\n",
     {},
     base_rows(),
     1,
     {}},
    {"SignedOutHalfWay",
     [](standin::Server& server, standin::LibraryFiles&, const std::string&) {
       server.set_fault("/download/batch",
                        {.status = 401, .body = R"({"error":"Token revoked."})", .pass_first = 1});
     },
     {},
     1,
     "This computer was signed out.\n",
     {},
     rows_with_new(99),  // the first batch: "changed" and 99 new sounds
     2,
     {}},
    {"DownloadCutMidBody",
     [](standin::Server&, standin::LibraryFiles& files, const std::string&) {
       files.set_fault("changed", FileFault::CutBody);
     },
     {},
     1,
     "",
     {"Downloaded 150, up to date 1, removed 0, failed 1.", "Sync failures:", "  Sound changed: " + kCutLeft},
     rows_with_new(kNewSounds),
     1,
     {kChangedPart}},
    {"DownloadStalled",
     [](standin::Server&, standin::LibraryFiles& files, const std::string&) {
       files.set_fault("changed", FileFault::Stall);
     },
     {"--stall-after", "0.5"},
     1,
     "",
     {"Downloaded 150, up to date 1, removed 0, failed 1.",
      "Sync failures:", "  Sound changed: " + std::string(kStalledText)},
     rows_with_new(kNewSounds),
     1,
     {kChangedPart}},
    {"DownloadServerErrorWithHtml",
     [](standin::Server&, standin::LibraryFiles& files, const std::string&) {
       files.set_fault("changed", FileFault::BadGateway);
     },
     {},
     1,
     "",
     {"Downloaded 150, up to date 1, removed 0, failed 1.",
      "Sync failures:", "  Sound changed: download refused (502 Bad Gateway)"},
     rows_with_new(kNewSounds),
     1,
     {}},
    {"DownloadRedirectedToAnotherHost",
     [](standin::Server&, standin::LibraryFiles& files, const std::string&) {
       files.set_fault("changed", FileFault::RedirectToMirror);
     },
     {},
     0,
     "",
     {"Downloaded 151, up to date 1, removed 0, failed 0."},
     rows_with_new(kNewSounds),
     2,
     {},
     1},
    {"DownloadTrickles",
     // Slower as a whole than the stall period, but never silent that long.
     [](standin::Server&, standin::LibraryFiles& files, const std::string&) {
       files.set_fault("changed", FileFault::Trickle);
     },
     {"--stall-after", "0.5"},
     0,
     "",
     {"Downloaded 151, up to date 1, removed 0, failed 0."},
     rows_with_new(kNewSounds),
     2,
     {}},
};

class FaultMatrixTest : public test::PorvikctlSyncTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  standin::Options standin_options() const override {
    auto options = PorvikctlSyncTest::standin_options();
    options.mirror = true;
    return options;
  }

  // The summary and failure lines: progress lines carry rates that depend on timing.
  static std::vector<std::string> report_of(const std::string& out) {
    std::vector<std::string> lines;
    for (const auto& line : test::lines_of(out)) {
      if (!line.starts_with("Syncing ") && line.find(" files  ") == std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  std::vector<std::string> part_files() const {
    std::vector<std::string> parts;
    for (const auto& f : tree(folder)) {
      if (f.ends_with(".part")) parts.push_back(f);
    }
    return parts;
  }

  // Every row names a file that is there and hashes to the row's sha256.
  std::map<std::string, std::string> verified_rows() {
    std::map<std::string, std::string> rows;
    const auto index = lib->db->known_files();
    for (const auto& known : index.value().rows()) {
      EXPECT_EQ(sha256_hex(read(known.local_path())), known.sha256())
          << known.sample_id() << " has a row but not its file";
      rows[std::string(known.sample_id())] = known.sha256();
    }
    return rows;
  }

  struct Look {
    ino_t inode;
    timespec modified;
    std::string content;
    bool operator==(const Look& o) const {
      return inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
             modified.tv_nsec == o.modified.tv_nsec && content == o.content;
    }
  };
  static Look look(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return {st.st_ino, st.st_mtim, read(p)};
  }
};

TEST_P(FaultMatrixTest, TheUserReadsWhatHappenedAndNothingIsLostOrHalfWritten) {
  const FaultCase& c = GetParam();
  // Synced before: one sound that stays as it is and one the service changes meanwhile.
  const auto kept = sound("kept", content_of("kept"));
  set_library({kept, sound("changed", content_of("changed", 1))});
  ASSERT_EQ(run({"sync"}).exit_code, 0);
  const Look kept_before = look(dest(kept));
  const Look changed_before = look(folder / "PK01/Loops/changed.wav");

  std::vector<standin::LibrarySound> library{kept, sound("changed", content_of("changed", 2))};
  for (int i = 0; i < kNewSounds; ++i)
    library.push_back(sound(fmt::format("n{:03}", i), content_of(std::to_string(i))));
  set_library(library);
  const std::string manifest = *files().manifest_json(standin::demo_account_id(server->service()), true);
  c.arrange(*server, files(), manifest);
  server->clear_requests();

  std::vector<std::string> args{"sync"};
  args.insert(args.end(), c.sync_args.begin(), c.sync_args.end());
  const auto faulty = run(args);
  EXPECT_EQ(faulty.err, c.err);
  EXPECT_EQ(report_of(faulty.out), c.report) << faulty.out;
  EXPECT_EQ(faulty.exit_code, c.exit_code);

  // Nothing synced before is lost; "changed" is either the new version, verified, or the old one.
  EXPECT_TRUE(look(dest(kept)) == kept_before);
  if (c.changed_version == 1) {
    EXPECT_TRUE(look(folder / "PK01/Loops/changed.wav") == changed_before);
  }
  EXPECT_EQ(read(folder / "PK01/Loops/changed.wav"), content_of("changed", c.changed_version));
  const auto rows = verified_rows();
  std::set<std::string> ids;
  for (const auto& [id, sha] : rows) ids.insert(id);
  EXPECT_EQ(ids, c.rows);
  EXPECT_EQ(rows.at("changed"), sha256_hex(content_of("changed", c.changed_version)));
  // A sound without a row has no file either: nothing unverified sits in a sound's place.
  for (const auto& s : library) {
    if (!c.rows.contains(s.sample_id)) {
      EXPECT_FALSE(fs::exists(dest(s))) << s.sample_id;
    }
  }
  EXPECT_EQ(part_files(), c.parts);

  // A redirected file came from the other host; the link's own host only sent it on.
  int from_mirror = 0;
  for (const auto& r : server->requests()) {
    if (!r.header("Host").value_or("").starts_with(standin::kMirrorHost)) continue;
    ++from_mirror;
    EXPECT_EQ(r.path, "/files/" + standin::demo_account_id(server->service()) + "/changed");
    EXPECT_FALSE(r.header("Authorization"));
  }
  EXPECT_EQ(from_mirror, c.from_mirror);

  // Without the fault, the next run makes the library whole and leaves nothing half-written.
  server->clear_faults();
  files().clear_faults();
  files().release_stalls();
  const auto healed = run({"sync"});
  EXPECT_EQ(healed.exit_code, 0) << healed.err;
  EXPECT_TRUE(report_of(healed.out).back().ends_with(", removed 0, failed 0.")) << healed.out;
  EXPECT_TRUE(look(dest(kept)) == kept_before);
  EXPECT_EQ(verified_rows().size(), library.size());
  for (const auto& s : library) EXPECT_EQ(sha256_hex(read(dest(s))), s.content->sha256()) << s.sample_id;
  EXPECT_EQ(part_files(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace porvik

// sync_bench: library sync measured against its peers in the same run, printed as ratios.
//
//   full      porvikctl sync of a whole synthetic library vs curl --parallel fetching the same links
//             then sha256sum -c on two processes (without and with one `sync -f` of the file system
//             at the end, the durable peer), and vs aria2c -j4 with a per-file sha-256 check
//             (2,000 x 256 KiB and 16 x 64 MiB)
//   small     porvikctl sync of 50,000 x 512 B into an empty folder vs the durable curl + sha256sum
//             + sync -f peer, once
//   noop      porvikctl sync of 50,000 files already in place vs find printing every file's size and
//             path, in alternating pairs, with porvikctl's peak memory
//   noop-large  the same for 200,000 files (after a first sync of them, which takes a while)
//   list      porvikctl invoke local_files over 50,000 rows vs sqlite3 -json printing the same columns
//   memory    peak resident memory of porvikctl during a sync that includes a 1 GiB file
//
// --many COUNT:SIZE sets the small-files and no-op library (50000:512); --porvikctl FILE measures
// another build of porvikctl, for a before and after. --smoke runs every scenario with tiny sizes once, so
// the benchmark keeps working; its figures mean nothing. Run it inside scripts/with-test-env (porvikctl keeps
// its session in the keyring).
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "api/api_client.h"
#include "api/session.h"
#include "bench_process.h"
#include "sync/download.h"
#include "sync/manifest.h"

namespace porvik::bench {
namespace {

namespace fs = std::filesystem;

struct Sizes {
  std::string small_files = "2000:256K";
  std::string large_files = "16:64M";
  std::string many_files = "50000:512";
  std::string huge_files = "200000:64";
  std::string memory_files = "1:1G";
  int runs = 3;
  std::string profile;        // --profile FILE: one more no-op sync under perf record, written to FILE
  std::string profile_first;  // --profile-first FILE: the no-op scenarios' first sync under perf record
};

struct Bench {
  fs::path work;
  fs::path folder;  // porvikctl's sync folder
  std::string porvikctl = PORVIKCTL_PATH;
  std::string standin = PORVIK_STANDIN_PATH;
  int failures = 0;

  void fail(const std::string& what) {
    std::printf("  FAILED: %s\n", what.c_str());
    ++failures;
  }

  RunStats ctl(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
    std::vector<std::string> argv{porvikctl};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_timed(argv, out, (work / "porvikctl.err").string());
  }

  // The stand-in with a synthetic library, signed in for porvikctl; the sync folder emptied.
  std::unique_ptr<Background> serve(const std::string& library) {
    auto server = std::make_unique<Background>(
        std::vector<std::string>{standin, "--auto-approve", "--interval", "0", "--synthetic", library});
    if (server->first_line().empty()) {
      fail("the stand-in did not start");
      return nullptr;
    }
    setenv("PORVIK_API_URL", server->first_line().c_str(), 1);
    std::error_code ec;
    fs::remove_all(work / "home", ec);
    fs::create_directories(work / "home");
    if (ctl({"sign-in"}).exit_code != 0) fail("porvikctl sign-in: " + last_error());
    const std::string args = fmt::format(R"({{"folder":"{}"}})", folder.string());
    if (ctl({"invoke", "set_sync_folder", args}).exit_code != 0) fail("set_sync_folder: " + last_error());
    return server;
  }

  std::string last_error() {
    std::ifstream in(work / "porvikctl.err");
    std::string line;
    std::getline(in, line);
    return line;
  }

  RunStats sync(const char* what) {
    RunStats s = ctl({"sync"}, (work / "sync.out").string());
    if (s.exit_code != 0) {
      fail(fmt::format("porvikctl sync ({}) exited {}: {}", what, s.exit_code, last_error()));
      std::ifstream out(work / "sync.out");
      for (std::string line; std::getline(out, line);) std::printf("    %s\n", line.c_str());
    }
    return s;
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Wall and CPU seconds of one side, over the runs.
struct Times {
  std::vector<double> wall, cpu;
  void add(const RunStats& s) {
    wall.push_back(s.seconds);
    cpu.push_back(s.cpu_seconds);
  }
};

// The goal is on wall time; CPU time (user and system) is shown beside it because on a busy machine
// wall time mostly measures the wait for a core.
void report(const std::string& what, const Times& ours, const std::string& peer, const Times& theirs,
            std::optional<double> goal) {
  const double w = median(ours.wall), tw = median(theirs.wall), c = median(ours.cpu), tc = median(theirs.cpu);
  const double ratio = tw > 0 ? w / tw : 0;
  const std::string target =
      goal ? fmt::format("(goal <= {:.1f}){}", *goal, ratio <= *goal ? "" : "  MISSED") : "";
  std::printf("  %-26s ours %7.3f s (cpu %6.3f)  %-13s %7.3f s (cpu %6.3f)  ratio %5.2f, cpu %5.2f  %s\n",
              what.c_str(), w, c, peer.c_str(), tw, tc, ratio, tc > 0 ? c / tc : 0, target.c_str());
}

// Where the peers of a full sync put the library, and what they are handed: an aria2c input file
// with each file's place and SHA-256; a curl config naming each link and place, and the checksums
// split in two lists for two sha256sum processes.
struct PeerInputs {
  fs::path aria_dir, aria_input;
  fs::path curl_dir, curl_config, sums[2];
};

// curl's config syntax: a double-quoted string with \ and " escaped.
std::string curl_quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

bool write_peer_inputs(Bench& b, const PeerInputs& p) {
  const fs::path& into = p.aria_dir;
  const auto code = api_post_public("/device/code",
                                    Json::parse(R"({"client":"porvik","name":"bench","platform":"linux"})"));
  if (!code || code->status != 200) return false;
  Json ask = Json::object();
  ask["deviceCode"] = code->body.value("deviceCode", "");
  const auto token = api_post_public("/device/token", ask);
  if (!token || token->status != 200) return false;
  const Session session{token->body.value("token", ""), token->body.value("deviceId", "")};
  auto manifest = fetch_manifest(session);
  if (!manifest) return b.fail("manifest for aria2c: " + manifest.error()), false;
  std::ofstream out(p.aria_input), curl(p.curl_config),
      sums[2]{std::ofstream(p.sums[0]), std::ofstream(p.sums[1])};
  curl << "create-dirs\nsilent\nshow-error\nfail\n";
  const std::vector<ManifestFile> files = manifest->files();
  const std::span<const ManifestFile> all(files);
  std::size_t n = 0;
  for (std::size_t at = 0; at < all.size(); at += kBatchSize) {
    auto jobs = request_links(session, all.subspan(at, std::min(kBatchSize, all.size() - at)), into);
    if (!jobs) return b.fail("links for aria2c: " + jobs.error()), false;
    for (const auto& job : *jobs) {
      out << *job.link << "\n  dir=" << job.dest.parent_path().string()
          << "\n  out=" << job.dest.filename().string() << "\n  checksum=sha-256=" << job.file.sha256 << "\n";
      const fs::path dest = p.curl_dir / job.dest.lexically_relative(into);
      curl << "url = " << curl_quoted(*job.link) << "\noutput = " << curl_quoted(dest.string()) << "\n";
      sums[n++ % 2] << job.file.sha256 << "  " << dest.string() << "\n";
    }
  }
  return true;
}

// curl fetching four at a time, then sha256sum checking on two processes: what a user scripting the
// download would run. The durable one ends with one `sync -f` of the file system the files are on, so
// that, like ours, what it fetched is on the disk when it ends.
std::vector<std::string> curl_peer_command(const PeerInputs& p, bool durable) {
  const std::string script = fmt::format(
      "curl --parallel --parallel-max 4 -K '{}' || exit 1; "
      "sha256sum --quiet -c '{}' & a=$!; sha256sum --quiet -c '{}' & b=$!; wait $a && wait $b{}",
      p.curl_config.string(), p.sums[0].string(), p.sums[1].string(),
      durable ? fmt::format(" && sync -f '{}'", p.curl_dir.string()) : "");
  return {"sh", "-c", script};
}

// The peers each scenario runs, and the goals against them.
struct Peers {
  std::optional<double> curl_goal;  // curl + sha256sum, flushing nothing
  std::optional<double> durable_goal;
  bool with_curl = true;
  bool with_aria = true;  // left out where it would take minutes (tens of thousands of files)
};

void full_sync(Bench& b, const Sizes& sizes, const std::string& library, const Peers& peers) {
  auto server = b.serve(library);
  if (!server) return;
  const PeerInputs p{b.work / "aria2",
                     b.work / "aria2.input",
                     b.work / "curl",
                     b.work / "curl.config",
                     {b.work / "sums.0", b.work / "sums.1"}};
  const bool inputs = write_peer_inputs(b, p);
  const bool aria = peers.with_aria && inputs && on_path("aria2c");
  const bool curl = inputs && on_path("curl") && on_path("sha256sum") && on_path("sync");
  Times ours, aria_times, curl_times, durable_times;
  for (int run = 0; run < sizes.runs; ++run) {
    fs::remove_all(b.folder);  // the index still lists the files: each run fetches them all again
    ours.add(b.sync("full"));
    if (aria) {
      fs::remove_all(p.aria_dir);
      const RunStats a =
          run_timed({"aria2c", "-j4", "-q", "--allow-overwrite=true", "-i", p.aria_input.string()});
      if (a.exit_code != 0) b.fail(fmt::format("aria2c exited {}", a.exit_code));
      aria_times.add(a);
    }
    if (curl && peers.with_curl) {
      fs::remove_all(p.curl_dir);
      const RunStats c = run_timed(curl_peer_command(p, false));
      if (c.exit_code != 0) b.fail(fmt::format("curl + sha256sum exited {}", c.exit_code));
      curl_times.add(c);
    }
    if (curl) {
      fs::remove_all(p.curl_dir);
      const RunStats c = run_timed(curl_peer_command(p, true));
      if (c.exit_code != 0) b.fail(fmt::format("curl + sha256sum + sync -f exited {}", c.exit_code));
      durable_times.add(c);
    }
  }
  fs::remove_all(b.folder);
  fs::remove_all(p.aria_dir);
  fs::remove_all(p.curl_dir);
  if (peers.with_curl)
    report("full sync " + library, ours, curl ? "curl+sha256" : "(no curl)", curl_times, peers.curl_goal);
  report("full sync " + library, ours, curl ? "curl+sha+sync" : "(no curl)", durable_times,
         peers.durable_goal);
  if (peers.with_aria)
    report("full sync " + library, ours, aria ? "aria2c -j4" : "(no aria2c)", aria_times, 1.0);
}

// The peak resident memory of one porvikctl run in MiB, as /usr/bin/time reports it: not from our own
// wait4, since a child's peak starts at the peak of the process that spawned it (the kernel carries the
// old address space's high-water mark over an exec), and this benchmark grows to tens of MiB while it
// writes the peers' inputs for 50,000 files.
std::optional<double> peak_mib(Bench& b, const std::vector<std::string>& args, RunStats* stats = nullptr) {
  const fs::path peak_file = b.work / "memory.peak";
  std::vector<std::string> argv{"/usr/bin/time", "-f", "%M", "-o", peak_file.string(), b.porvikctl};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunStats s = run_timed(argv, (b.work / "sync.out").string(), (b.work / "porvikctl.err").string());
  if (stats) *stats = s;
  if (s.exit_code != 0) {
    b.fail(fmt::format("porvikctl {} (memory) exited {}: {}", args.front(), s.exit_code, b.last_error()));
    return std::nullopt;
  }
  long peak_kib = -1;
  std::ifstream(peak_file) >> peak_kib;
  if (peak_kib < 0) return b.fail("/usr/bin/time reported no peak"), std::nullopt;
  return static_cast<double>(peak_kib) / 1024.0;
}

// A no-op sync against find, run in alternating pairs so that both sides see the same machine: the
// ratio is the median of the pairs' ratios.
void many_files(Bench& b, const Sizes& sizes, const std::string& library, bool with_list) {
  auto server = b.serve(library);
  if (!server) return;
  RunStats first;
  if (sizes.profile_first.empty()) {
    first = b.sync("first");
  } else {
    first = run_timed(
        {"perf", "record", "-q", "-F", "999", "-g", "-o", sizes.profile_first, "--", b.porvikctl, "sync"});
    if (first.exit_code != 0) b.fail("perf record of a first sync");
  }
  std::printf("  (first sync of %s: %.1f s)\n", library.c_str(), first.seconds);
  const std::string db = (b.work / "home/.local/share/com.velmora.porvik/library.sqlite").string();
  const std::string query =
      "select sample_id, pack_code, path, name, kind, instrument, bpm, key, bars, bytes, sha256, local_path "
      "from files order by pack_code, path";
  Times noop, find, list, sqlite;
  std::vector<double> pairs;
  for (int run = 0; run < std::max(sizes.runs, 3); ++run) {
    noop.add(b.sync("no-op"));
    find.add(run_timed({"find", b.folder.string(), "-type", "f", "-printf", "%s %p\\n"}));
    if (find.wall.back() > 0) pairs.push_back(noop.wall.back() / find.wall.back());
  }
  for (int run = 0; with_list && run < sizes.runs; ++run) {
    const RunStats l = b.ctl({"invoke", "local_files"});
    if (l.exit_code != 0) b.fail("porvikctl invoke local_files");
    list.add(l);
    sqlite.add(run_timed({"sqlite3", "-json", db, query}));
  }
  const auto peak = peak_mib(b, {"sync"});
  if (!sizes.profile.empty()) {
    const RunStats p = run_timed(
        {"perf", "record", "-q", "-F", "4000", "-g", "-o", sizes.profile, "--", b.porvikctl, "sync"});
    if (p.exit_code != 0) b.fail("perf record of a no-op sync");
  }
  report("no-op sync " + library, noop, "find", find, std::nullopt);
  const double pair_ratio = median(pairs);
  std::printf("  %-26s median of %zu alternating pairs: ratio %5.2f  (goal <= 1.5)%s\n",
              ("no-op sync " + library).c_str(), pairs.size(), pair_ratio,
              pair_ratio <= 1.5 ? "" : "  MISSED");
  if (peak) {
    std::printf("  %-26s peak %6.1f MiB   (goal < 96 MiB)%s\n", ("no-op sync " + library).c_str(), *peak,
                *peak < 96 ? "" : "  MISSED");
  }
  if (with_list) report("local_files " + library, list, "sqlite3 -json", sqlite, 1.0);
  fs::remove_all(b.folder);
}

void memory(Bench& b, const Sizes& sizes) {
  auto server = b.serve(sizes.memory_files);
  if (!server) return;
  RunStats s;
  const auto mib = peak_mib(b, {"sync"}, &s);
  if (mib) {
    std::printf("  %-34s peak %6.1f MiB in %.2f s   (goal < 32 MiB)%s\n",
                ("memory " + sizes.memory_files).c_str(), *mib, s.seconds, *mib < 32 ? "" : "  MISSED");
  }
  fs::remove_all(b.folder);
}

}  // namespace
}  // namespace porvik::bench

int main(int argc, char** argv) {
  using namespace porvik::bench;
  Sizes sizes;
  std::string only;
  std::string porvikctl = PORVIKCTL_PATH;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      smoke = true;
      sizes = Sizes{"20:16K", "3:1M", "300:64", "400:16", "1:8M", 1};
    } else if (arg == "--runs" && i + 1 < argc) {
      sizes.runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--many" && i + 1 < argc) {
      sizes.many_files = argv[++i];
    } else if (arg == "--porvikctl" && i + 1 < argc) {
      porvikctl = argv[++i];
    } else if (arg == "--profile" && i + 1 < argc) {
      sizes.profile = argv[++i];
    } else if (arg == "--profile-first" && i + 1 < argc) {
      sizes.profile_first = argv[++i];
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fputs(
          "usage: sync_bench [--smoke] [--runs N] [--only full|small|noop|noop-large|memory] "
          "[--many COUNT:SIZE] [--porvikctl FILE] [--profile FILE] [--profile-first FILE]\n",
          stderr);
      return 2;
    }
  }
  char pattern[] = "/tmp/porvik-bench.XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  Bench b;
  b.porvikctl = porvikctl;
  b.work = pattern;
  b.folder = b.work / "Library";
  // porvikctl's profile lives in the scratch folder; its session goes to the keyring as always.
  setenv("HOME", (b.work / "home").c_str(), 1);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(v);

  std::printf("sync_bench%s (%d run%s each, medians)\n", smoke ? " smoke" : "", sizes.runs,
              sizes.runs == 1 ? "" : "s");
  if (only.empty() || only == "full") {
    full_sync(b, sizes, sizes.small_files, {.curl_goal = 0.7, .durable_goal = 0.5});
    full_sync(b, sizes, sizes.large_files, {.curl_goal = 0.5, .durable_goal = 0.5});
  }
  if (only.empty() || only == "small") {
    // Once: clearing 50,000 files between runs takes minutes on a busy disk.
    Sizes once = sizes;
    once.runs = 1;
    full_sync(b, once, sizes.many_files, {.durable_goal = 1.5, .with_curl = false, .with_aria = false});
  }
  if (only.empty() || only == "noop") many_files(b, sizes, sizes.many_files, true);
  if (only.empty() || only == "noop-large") many_files(b, sizes, sizes.huge_files, false);
  if (only.empty() || only == "memory") memory(b, sizes);
  b.ctl({"sign-out"});
  std::error_code ec;
  std::filesystem::remove_all(b.work, ec);
  return b.failures == 0 ? 0 : 1;
}

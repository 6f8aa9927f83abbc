// plan_bench: what the sync plan holds per file, and how long it takes, for a no-op sync of a large library.
//
//   index    the index's rows as LibraryDb::known_files reads them (KnownFiles), with their stamps
//   claims   every entry's destination claimed (NameClaims), as plan_sync claims them
//   plan     plan_sync of a library whose every file is in place (the looks already taken, as a sync
//            takes them while the manifest is on its way): its time, and what it holds at its peak
//            beyond the manifest and the rows it is given
//
// The library is shaped like the stand-in's synthetic one: "syn-000123" in pack SYN00..SYN199, path
// "Set 03/Synthetic 000123.bin", a 64-hex SHA-256, under a folder "/tmp/porvik-bench.XXXXXX/Library".
// Memory is what was asked of operator new and not yet given back: the program's own allocations, not
// SQLite's nor the allocator's overhead. Goal: index, claims and the plan's own together at most about
// 30 MB for 200,000 files, and the plan well under 100 ms. --files N sets the library's size (200,000
// by default); --smoke plans 2,000 files once, and its figures mean nothing.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "store/database.h"
#include "sync/name_claims.h"
#include "sync/plan.h"
#include "sync/plan_paths.h"

namespace {

// Each block carries its size in front of it, so what is given back is known without the allocator.
constexpr std::size_t kHeader = alignof(std::max_align_t);
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted_new(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void counted_delete(void* p) noexcept {
  if (!p) return;
  char* block = static_cast<char*>(p) - kHeader;
  g_live.fetch_sub(*reinterpret_cast<std::size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  return counted_new(size);
}
void* operator new[](std::size_t size) {
  return counted_new(size);
}
void operator delete(void* p) noexcept {
  counted_delete(p);
}
void operator delete[](void* p) noexcept {
  counted_delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  counted_delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  counted_delete(p);
}

namespace porvik::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t live() {
  return g_live.load();
}
std::size_t peak_from_now() {
  g_peak.store(g_live.load());
  return g_live.load();
}
double megabytes(std::size_t bytes) {
  return double(bytes) / 1e6;
}
double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string sha_of(std::size_t i) {
  const std::string hex = fmt::format("{:016x}", (i + 1) * 0x9E3779B97F4A7C15ull);
  return hex + hex + hex + hex;
}

std::vector<ManifestFile> synthetic_library(std::size_t count) {
  std::vector<ManifestFile> files(count);
  for (std::size_t i = 0; i < count; ++i) {
    ManifestFile& f = files[i];
    f.sample_id = fmt::format("syn-{:06}", i);
    f.pack_code = fmt::format("SYN{:02}", i / 1000);
    f.path = fmt::format("Set {:02}/Synthetic {:06}.bin", (i / 100) % 10, i);
    f.name = fmt::format("Synthetic {:06}", i);
    f.type = "SHOT";
    f.instrument = "Noise";
    f.bytes = 64;
    f.sha256 = sha_of(i);
  }
  return files;
}

FileStamp stamp_of(std::size_t i) {
  return FileStamp{64, 1'700'000'000'000'000'000 + std::int64_t(i) * 1000};
}

// The rows as LibraryDb::known_files reads them (rows, then their stamps), looked at as take_looks
// finds files that are all in place.
KnownFiles known_rows(const std::vector<ManifestFile>& files, const std::string& folder_text) {
  KnownFiles known;
  known.reserve(files.size());
  std::string path;
  for (const auto& f : files) {
    destination_text(path, folder_text, f);
    known.add(f.sample_id, f.sha256, path);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    destination_text(path, folder_text, files[i]);
    KnownFile* row = known.find(files[i].sample_id);
    if (!row || !row->local_path_is(path)) continue;
    row->set_stamp(stamp_of(i));
  }
  for (auto& row : known.rows()) row.set_look(row.stamp());
  known.set_looked();
  return known;
}

std::size_t claims_bytes(const Manifest& manifest, const std::string& folder_text) {
  const std::size_t before = live();
  NameClaims claims(
      [&](std::uint32_t entry, std::string& out) { destination_text(out, folder_text, manifest[entry]); });
  claims.reserve(manifest.size());
  std::string dest;
  for (std::size_t i = 0; i < manifest.size(); ++i) {
    destination_text(dest, folder_text, manifest[i]);
    if (claims.claim(static_cast<std::uint32_t>(i), dest) != NameClaims::Outcome::Granted) std::abort();
  }
  return live() - before;
}

int run(std::size_t count, int rounds) {
  const fs::path base =
      fs::temp_directory_path() / fmt::format("porvik-bench.{:06x}", std::random_device{}() & 0xFFFFFF);
  const fs::path folder = base / "Library";
  const std::string folder_text = path_text(folder);
  auto db = open_library_db(base / "data", base / "config");
  if (!db) {
    std::fprintf(stderr, "plan_bench: %s\n", db.error().c_str());
    return 1;
  }
  const std::vector<ManifestFile> files = synthetic_library(count);
  const Manifest manifest{files};  // for the claims alone; each plan is given its own
  std::printf("%zu files under %s\n", count, folder_text.c_str());

  std::size_t before = live();
  std::size_t index = 0;
  {
    const KnownFiles known = known_rows(files, folder_text);
    index = live() - before;
  }
  const std::size_t claims = claims_bytes(manifest, folder_text);

  std::vector<double> times;
  std::size_t plan_peak = 0;
  bool ok = true;
  for (int r = 0; r < rounds; ++r) {
    KnownFiles known = known_rows(files, folder_text);
    Manifest given{files};
    before = peak_from_now();
    const auto start = Clock::now();
    const SyncPlan plan = plan_sync(std::move(given), folder, std::move(known), **db);
    times.push_back(milliseconds(Clock::now() - start));
    plan_peak = std::max(plan_peak, g_peak.load() - before);
    if (plan.up_to_date != count || plan.files_total != 0) {
      std::fprintf(stderr, "plan_bench: %llu of %zu in place, %llu to fetch\n",
                   static_cast<unsigned long long>(plan.up_to_date), count,
                   static_cast<unsigned long long>(plan.files_total));
      ok = false;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("index (KnownFiles)        %8.1f MB\n", megabytes(index));
  std::printf("claims (NameClaims)       %8.1f MB\n", megabytes(claims));
  std::printf("plan's peak beyond input  %8.1f MB (claims and the per-file lists)\n", megabytes(plan_peak));
  std::printf("index and plan together   %8.1f MB\n", megabytes(index + plan_peak));
  std::printf("plan_sync                 %8.1f ms median of %d, fastest %.1f ms\n", times[times.size() / 2],
              rounds, times.front());
  std::error_code ignored;
  db->reset();
  fs::remove_all(base, ignored);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace porvik::bench

int main(int argc, char** argv) {
  std::size_t count = 200'000;
  int rounds = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      count = 2'000;
      rounds = 1;
    } else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc) {
      count = std::strtoull(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: plan_bench [--smoke] [--files N]\n");
      return 2;
    }
  }
  return porvik::bench::run(count, rounds);
}

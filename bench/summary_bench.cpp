// summary_bench: the pictures of a whole library made from cold, and a screenful answered from the cache.
//
//   make      50,000 files (WAV of every form the reader takes, and MIDI) summarized and cached, as the
//             download workers do after verifying each file: one thread, then four
//   screen    sound_summaries for 20 rows whose pictures are cached (the page's call per screenful)
//
// Goal: at least 2,000 files a second for the whole library. --smoke makes 600 files once; its figures
// mean nothing.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audition/summary_cache.h"
#include "support/sound_files.h"

namespace porvik::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct LibraryFile {
  std::string sha256;
  fs::path path;
  std::size_t bytes = 0;
};

std::string sha_of(std::size_t i) {
  std::string hex = fmt::format("{:016x}", i * 0x9E3779B97F4A7C15ull);
  std::string out;
  while (out.size() < 64) out += hex;
  return out.substr(0, 64);
}

// A library shaped like the service's: mostly one-shots and short loops of every sample form, some MIDI.
std::vector<LibraryFile> make_library(const fs::path& folder, std::size_t count) {
  const test::WavSpec forms[] = {{2, 44100, 16},
                                 {1, 44100, 16},
                                 {2, 48000, 24},
                                 {2, 44100, 32, true},
                                 {1, 96000, 24},
                                 {2, 48000, 32},
                                 {2, 44100, 24, false, true}};
  std::vector<LibraryFile> files;
  files.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path dir = folder / fmt::format("PACK{:03}", i / 500);
    if (i % 500 == 0) fs::create_directories(dir);
    std::string bytes;
    fs::path path;
    if (i % 6 == 5) {
      std::vector<test::MidiNote> notes;
      for (std::uint32_t n = 0; n < 32; ++n)
        notes.push_back({n * 48, 40, std::uint8_t(48 + (n * 7 + i) % 24)});
      bytes = test::make_midi(notes, 32 * 48);
      path = dir / fmt::format("{:06}.mid", i);
    } else {
      const auto& form = forms[i % std::size(forms)];
      // 50 to 250 ms of sound.
      const std::uint32_t frames = form.rate / 20 + std::uint32_t(i % 5) * form.rate / 20;
      bytes = test::make_wav(form, frames, 0.25 + double(i % 7) / 10);
      path = dir / fmt::format("{:06}.wav", i);
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    files.push_back({sha_of(i), path, bytes.size()});
  }
  return files;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every file summarized and cached, split over `threads` workers; the wall time in seconds.
double make_all(const fs::path& cache, const std::vector<LibraryFile>& files, unsigned threads,
                std::size_t& pictures) {
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> drawn{0};
  const auto start = Clock::now();
  std::vector<std::jthread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < files.size();) {
        if (cached_summary(cache, files[i].sha256, files[i].path) != "null") ++drawn;
      }
    });
  }
  workers.clear();
  pictures = drawn;
  return seconds_since(start);
}

int run(bool smoke) {
  const std::size_t count = smoke ? 600 : 50'000;
  const fs::path work = fs::temp_directory_path() / fmt::format("porvik-summary-bench-{}", ::getpid());
  const fs::path folder = work / "library";
  fs::create_directories(folder);
  std::printf("making a library of %zu files in %s...\n", count, folder.c_str());
  const auto files = make_library(folder, count);
  std::size_t bytes = 0;
  for (const auto& f : files) bytes += f.bytes;
  std::printf("  %.1f MB\n", double(bytes) / 1e6);

  int failures = 0;
  for (unsigned threads : {1u, 4u}) {
    const fs::path cache = work / fmt::format("cache-{}", threads);
    std::size_t pictures = 0;
    const double s = make_all(cache, files, threads, pictures);
    const double rate = double(count) / s;
    std::printf("make, %u thread%s: %zu files in %.3f s = %.0f files/s (%.0f MB/s), %zu pictures%s\n",
                threads, threads == 1 ? "" : "s", count, s, rate, double(bytes) / 1e6 / s, pictures,
                smoke || rate >= 2000 ? "" : "  (goal 2,000 files/s missed)");
    if (pictures != count) {
      std::printf("  FAILED: every file should have a picture\n");
      ++failures;
    }
  }

  // The page's call per screenful, from a warm cache.
  const fs::path cache = work / "cache-1";
  std::vector<SummaryRequest> screen;
  const int rounds = smoke ? 20 : 500;
  const auto start = Clock::now();
  std::size_t answered = 0;
  for (int r = 0; r < rounds; ++r) {
    screen.clear();
    for (std::size_t i = 0; i < 20; ++i) {
      const auto& f = files[(std::size_t(r) * 20 + i) % files.size()];
      screen.push_back({f.sha256, f.path});
    }
    answered += sound_summaries(cache, folder, screen).size();
  }
  const double per_call = seconds_since(start) / rounds;
  std::printf("screen: sound_summaries for 20 cached rows: %.3f ms per call (%zu bytes of answers)\n",
              per_call * 1e3, answered);

  std::error_code ec;
  fs::remove_all(work, ec);
  return failures ? 1 : 0;
}

}  // namespace
}  // namespace porvik::bench

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  return porvik::bench::run(smoke);
}

#pragma once

// The stand-in's sound library: what /api/library/manifest lists, the links /api/download/batch
// hands out and the files those links serve (/files/...). The demo account owns the demo library
// (demo_library.h) unless a test or --synthetic gives it another. Tests reach the store through
// library_files(server.service()) to set libraries, per-file faults and a per-file delay, and to
// read what happened on the wire.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "synth_content.h"

namespace porvik::standin {

class Service;

// One sound as the service holds it; the manifest's bytes and sha256 come from its content.
struct LibrarySound {
  std::string sample_id;
  std::string pack_code;
  std::string path;
  std::string name;
  std::string type;
  std::string instrument;
  std::optional<std::int64_t> bpm;
  std::optional<std::string> key;
  std::optional<std::int64_t> bars;
  std::shared_ptr<const Content> content;
};

// Ways a single file can misbehave, for tests.
enum class FileFault {
  None,
  MissingLink,       // the batch answer has no link for it
  NonStringLink,     // its link is a number
  FileSchemeLink,    // its link is a file: URL
  RedirectToFile,    // its link answers 302 to a file: URL
  NotFound,          // its link answers 404
  Forbidden,         // its link answers 403
  WrongBytes,        // one byte differs from what the manifest's hash covers
  ShortBody,         // the manifest declares one byte more than is served (the hash is right)
  LongBody,          // the manifest declares one byte less than is served (the hash is right)
  CutBody,           // the connection closes halfway through the body
  Stall,             // half the body, then nothing until release_stalls() or the stall cap
  BadGateway,        // its link answers 502 with an HTML page, as a proxy in front of the files does
  RedirectToMirror,  // its link answers 302 to the same file on the mirror host (Options::mirror)
  Trickle,           // the body comes in kTricklePieces pieces, kTrickleGap apart
  Endless,           // the whole content, then more bytes for as long as the client reads
  Crawl,             // kCrawlPiece bytes every kCrawlGap: never silent, far too slow, until the stall cap
};

// How a trickled file arrives: slowly as a whole, but never silent for long.
inline constexpr int kTricklePieces = 20;
inline constexpr std::chrono::milliseconds kTrickleGap{40};
// How a crawling file arrives: about 200 bytes a second.
inline constexpr std::size_t kCrawlPiece = 4;
inline constexpr std::chrono::milliseconds kCrawlGap{20};

// What the files side saw, in arrival order.
struct FileEvent {
  enum class Kind { Batch, FileStart, FileEnd };
  Kind kind;
  std::vector<std::string> ids;  // the batch's sample ids, or the one file's
  // A transfer's start: the Range header it asked with (empty for none) and the byte its body
  // starts at (0 unless a range was served).
  std::string range;
  std::uint64_t offset = 0;
};

class LibraryFiles {
 public:
  // Replaces the library an account's manifest lists, in this order.
  void set_library(const std::string& account_id, std::vector<LibrarySound> sounds);
  std::vector<LibrarySound> library(const std::string& account_id, bool is_demo);
  // Serves this text as the account's manifest instead of building one (for decoder tests).
  void set_manifest_body(const std::string& account_id, std::optional<std::string> body);

  void set_fault(const std::string& sample_id, FileFault fault);
  void clear_faults();
  // Every file waits this long before its first byte, so downloads overlap in tests.
  void set_file_delay(std::chrono::milliseconds delay);
  // Ends every stalled transfer now (tests call it before stopping the server).
  void release_stalls();
  void set_stall_cap(std::chrono::milliseconds cap);
  std::chrono::milliseconds stall_cap();
  // Files are served whole (200) whatever Range asks for, like a server without range support.
  void set_ranges_ignored(bool ignored);

  std::vector<FileEvent> events();
  void clear_events();
  // The most file transfers that were open at the same moment.
  int max_open_files();

  // Used by the routes.
  // `is_demo`: the account is the demo customer, who owns the demo library unless told otherwise.
  std::shared_ptr<const std::string> manifest_json(const std::string& account_id, bool is_demo);
  std::optional<LibrarySound> find(const std::string& account_id, bool is_demo, const std::string& sample_id);
  FileFault fault(const std::string& sample_id);
  std::chrono::milliseconds file_delay();
  void note_batch(std::vector<std::string> ids);
  void file_started(const std::string& sample_id, std::string range = {}, std::uint64_t offset = 0);
  bool ranges_ignored();
  void file_ended(const std::string& sample_id);
  // Waits like a stalled server; returns when released or after the cap.
  void stall();

 private:
  const std::vector<LibrarySound>& library_locked(const std::string& account_id, bool is_demo);

  std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, std::vector<LibrarySound>> libraries_;
  std::map<std::string, std::unordered_map<std::string, std::size_t>> indexes_;  // sample id -> position
  std::map<std::string, std::shared_ptr<const std::string>>
      manifest_cache_;  // built once, served without copies
  std::map<std::string, std::string> manifest_bodies_;
  std::map<std::string, FileFault> faults_;
  std::chrono::milliseconds file_delay_{0};
  bool ranges_ignored_ = false;
  std::chrono::milliseconds stall_cap_{std::chrono::minutes(5)};
  std::uint64_t release_generation_ = 0;
  std::vector<FileEvent> events_;
  int open_files_ = 0;
  int max_open_files_ = 0;
};

// The store of a running stand-in.
LibraryFiles& library_files(Service& service);

// Gives the demo account COUNT files of SIZE bytes each, made up on the fly (benchmarks).
void use_synthetic_library(Service& service, const SyntheticSpec& spec);

// The library options of the porvik-standin binary.
inline constexpr std::string_view kLibraryUsage =
    "--synthetic COUNT:SIZE gives the demo account COUNT files of SIZE bytes each (K, M, G suffixes),\n"
    "made up on the fly from a seed so nothing large is stored; for benchmarks. Hashing them takes a\n"
    "moment before the address is printed.\n";
class LibraryFlags {
 public:
  // Takes `arg` with its `value` when it is a library option.
  bool take(std::string_view arg, std::string_view value);
  [[nodiscard]] std::expected<void, std::string> apply(Service& service) const;

 private:
  std::optional<std::string> synthetic_;
};

// The id of the demo account (the one kDemoEmail names).
std::string demo_account_id(Service& service);

}  // namespace porvik::standin

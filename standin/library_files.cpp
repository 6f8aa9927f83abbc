// The library routes: /api/library/manifest, /api/download/batch and the file links.
#include "library_files.h"

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <thread>
#include <unordered_map>

#include "demo_library.h"
#include "modules.h"
#include "server.h"

namespace porvik::standin {

namespace {

constexpr std::size_t kMaxBatch = 100;
// The most that one provider call hands to the sink. The server calls again with the next offset
// until the body is complete.
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::string_view kBadBatch = "sampleIds must be a list of at most 100 sample ids.";
// What a file: link points at: any local file will do, it must never be read.
constexpr std::string_view kFileLink = "file:///etc/hostname";

// Each running service's store, owned by its routes. A service registers its routes when it is
// made, so a live entry for an address always belongs to the service living there now.
std::mutex registry_mutex;
// Weak pointers let a store go away with the routes that own it. An entry left behind by a
// destroyed service then locks to null and can be filled anew.
std::unordered_map<const Service*, std::weak_ptr<LibraryFiles>> registry;

std::string url_encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The character must be unsigned: isalnum is undefined for negative values, and the shift below
  // has to give an index from 0 to 15. A space (0x20) becomes %20, and a slash becomes %2F, which
  // keeps an id within one path segment.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0xF];
    }
  }
  return out;
}

std::optional<Account> demo_account(Service& service) {
  // Hands out a copy, so the result stays usable after with_state has returned.
  return service.with_state([](State& state) -> std::optional<Account> {
    const Account* a = state.account_by_email(std::string(kDemoEmail));
    return a ? std::optional<Account>(*a) : std::nullopt;
  });
}

bool is_demo(const Account& account) {
  return account.email == kDemoEmail;
}

}  // namespace

// --- the store ----------------------------------------------------------------------------------

const std::vector<LibrarySound>& LibraryFiles::library_locked(const std::string& account_id, bool demo) {
  static const std::vector<LibrarySound> kNone;
  // A library that was set wins over the demo one, even when it is empty. Callers hold mutex_ and
  // keep it while they use the returned reference, since set_library can replace the list.
  if (auto it = libraries_.find(account_id); it != libraries_.end()) return it->second;
  return demo ? demo_library() : kNone;
}

void LibraryFiles::set_library(const std::string& account_id, std::vector<LibrarySound> sounds) {
  std::lock_guard lock(mutex_);
  libraries_[account_id] = std::move(sounds);
  // The index and the cached manifest are derived from the list, so both go with it. find()
  // compares sizes only, so an old index would pass for a new list of equal length and point at
  // the wrong sounds.
  indexes_.erase(account_id);
  manifest_cache_.erase(account_id);
}

std::vector<LibrarySound> LibraryFiles::library(const std::string& account_id, bool demo) {
  std::lock_guard lock(mutex_);
  return library_locked(account_id, demo);
}

// A body set here is served in place of the generated manifest, and nullopt brings the generated
// one back. The cache can stay as it is because manifest_json looks for a set body first.
void LibraryFiles::set_manifest_body(const std::string& account_id, std::optional<std::string> body) {
  std::lock_guard lock(mutex_);
  if (body) {
    manifest_bodies_[account_id] = std::move(*body);
  } else {
    manifest_bodies_.erase(account_id);
  }
}

void LibraryFiles::set_fault(const std::string& sample_id, FileFault fault) {
  std::lock_guard lock(mutex_);
  faults_[sample_id] = fault;
  // Some faults change the sizes the manifest states, and a fault belongs to a sample id whatever
  // the account, so the cached text of every account is dropped.
  manifest_cache_.clear();
}

void LibraryFiles::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
  manifest_cache_.clear();
}

void LibraryFiles::set_file_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  file_delay_ = delay;
}

std::chrono::milliseconds LibraryFiles::file_delay() {
  std::lock_guard lock(mutex_);
  return file_delay_;
}

void LibraryFiles::set_stall_cap(std::chrono::milliseconds cap) {
  std::lock_guard lock(mutex_);
  stall_cap_ = cap;
}

void LibraryFiles::release_stalls() {
  {
    std::lock_guard lock(mutex_);
    // A counter needs no reset, unlike a flag: it frees the stalls that are waiting now, while one
    // that begins later remembers the new value and waits afresh.
    ++release_generation_;
  }
  released_.notify_all();
}

std::chrono::milliseconds LibraryFiles::stall_cap() {
  std::lock_guard lock(mutex_);
  return stall_cap_;
}

void LibraryFiles::stall() {
  std::unique_lock lock(mutex_);
  const auto generation = release_generation_;
  // The wait gives up mutex_ meanwhile, so other requests can still use the store. It ends when
  // release_stalls moves the counter or when the cap runs out; the test on the counter keeps a
  // spurious wake-up from ending it early.
  released_.wait_for(lock, stall_cap_, [&] { return release_generation_ != generation; });
}

std::vector<FileEvent> LibraryFiles::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

void LibraryFiles::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
  // The peak starts again from the transfers still open, not from zero, because they count towards
  // the next peak.
  max_open_files_ = open_files_;
}

int LibraryFiles::max_open_files() {
  std::lock_guard lock(mutex_);
  return max_open_files_;
}

FileFault LibraryFiles::fault(const std::string& sample_id) {
  std::lock_guard lock(mutex_);
  const auto it = faults_.find(sample_id);
  return it == faults_.end() ? FileFault::None : it->second;
}

void LibraryFiles::note_batch(std::vector<std::string> ids) {
  std::lock_guard lock(mutex_);
  events_.push_back({FileEvent::Kind::Batch, std::move(ids)});
}

void LibraryFiles::set_ranges_ignored(bool ignored) {
  std::lock_guard lock(mutex_);
  ranges_ignored_ = ignored;
}

bool LibraryFiles::ranges_ignored() {
  std::lock_guard lock(mutex_);
  return ranges_ignored_;
}

void LibraryFiles::file_started(const std::string& sample_id, std::string range, std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  events_.push_back({FileEvent::Kind::FileStart, {sample_id}, std::move(range), offset});
  // The new transfer is counted before the comparison. With two open and a peak of 2, a third
  // start makes both 3; when one ends, the open count falls to 2 and the peak stays at 3.
  max_open_files_ = std::max(max_open_files_, ++open_files_);
}

void LibraryFiles::file_ended(const std::string& sample_id) {
  std::lock_guard lock(mutex_);
  events_.push_back({FileEvent::Kind::FileEnd, {sample_id}});
  // Each call must pair with one file_started, or the open count drifts and the peak with it.
  --open_files_;
}

std::optional<LibrarySound> LibraryFiles::find(const std::string& account_id, bool demo,
                                               const std::string& sample_id) {
  std::lock_guard lock(mutex_);
  auto& index = indexes_[account_id];
  const auto& sounds = library_locked(account_id, demo);
  // The index is built at the first lookup: a new one is empty, so its size differs from that of
  // any list with sounds in it. For a repeated id, emplace keeps the first position.
  if (index.size() != sounds.size()) {
    index.clear();
    for (std::size_t i = 0; i < sounds.size(); ++i) index.emplace(sounds[i].sample_id, i);
  }
  const auto it = index.find(sample_id);
  if (it == index.end()) return std::nullopt;
  // Returned by value, as the list may be replaced once the lock is gone.
  return sounds[it->second];
}

// Looks for a body that was set, then for the cached text, and builds the manifest only when there
// is neither. The shared pointer lets a response go on sending its text after the cache has been
// cleared.
std::shared_ptr<const std::string> LibraryFiles::manifest_json(const std::string& account_id, bool demo) {
  std::lock_guard lock(mutex_);
  if (auto body = manifest_bodies_.find(account_id); body != manifest_bodies_.end()) {
    return std::make_shared<const std::string>(body->second);
  }
  if (auto cached = manifest_cache_.find(account_id); cached != manifest_cache_.end()) return cached->second;
  // The ordered kind of JSON keeps members in the order they are added; the plain one would sort
  // them by name.
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& s : library_locked(account_id, demo)) {
    const auto fault = faults_.find(s.sample_id);
    std::uint64_t bytes = s.content->size();
    // The file itself is served unchanged; what is wrong is the size stated here. For 1000 bytes
    // of content, ShortBody states 1001, so the download seems one byte short, and LongBody states
    // 999. The test for zero keeps the unsigned size from wrapping round. The hash below remains
    // that of the real content.
    if (fault != faults_.end() && fault->second == FileFault::ShortBody) ++bytes;
    if (fault != faults_.end() && fault->second == FileFault::LongBody && bytes > 0) --bytes;
    nlohmann::ordered_json entry = {{"sampleId", s.sample_id}, {"packCode", s.pack_code},
                                    {"path", s.path},          {"name", s.name},
                                    {"type", s.type},          {"instrument", s.instrument}};
    // A value that is not set is written as null, so the member is there for every file.
    entry["bpm"] = s.bpm ? nlohmann::ordered_json(*s.bpm) : nullptr;
    entry["key"] = s.key ? nlohmann::ordered_json(*s.key) : nullptr;
    entry["bars"] = s.bars ? nlohmann::ordered_json(*s.bars) : nullptr;
    entry["bytes"] = bytes;
    entry["sha256"] = s.content->sha256();
    files.push_back(std::move(entry));
  }
  nlohmann::ordered_json manifest = {{"files", std::move(files)}};
  return manifest_cache_[account_id] = std::make_shared<const std::string>(manifest.dump());
}

// --- the routes ---------------------------------------------------------------------------------

LibraryFiles& library_files(Service& service) {
  std::lock_guard lock(registry_mutex);
  // at() throws for a service that has no entry, so the library routes must be registered before
  // anyone asks for the store.
  auto store = registry.at(&service).lock();
  return *store;  // owned by the service's routes, which live as long as the service
}

std::string demo_account_id(Service& service) {
  const auto account = demo_account(service);
  return account ? account->id : std::string();
}

void use_synthetic_library(Service& service, const SyntheticSpec& spec) {
  // Hashing is the slow part; spread it over the cores.
  std::vector<LibrarySound> sounds(spec.count);
  // hardware_concurrency may return 0 when the number is not known; at least one worker must run.
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::jthread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      // Each worker strides through its own indexes: with 4 workers, number 1 fills 1, 5, 9 and so
      // on. No two write the same element and the vector already has its full size, so no lock is
      // needed.
      for (std::uint64_t i = w; i < spec.count; i += workers) {
        LibrarySound& s = sounds[i];
        // Sample 12345 becomes syn-012345 in pack SYN12, with the path "Set 03/Synthetic
        // 012345.bin": 12345 / 100 is 123, and its last digit picks the set.
        s.sample_id = fmt::format("syn-{:06}", i);
        s.pack_code = fmt::format("SYN{:02}", i / 1000);
        s.path = fmt::format("Set {:02}/Synthetic {:06}.bin", (i / 100) % 10, i);
        s.name = fmt::format("Synthetic {:06}", i);
        s.type = "SHOT";
        s.instrument = "Noise";
        s.content = synthetic_content(i + 1, spec.size);
      }
    });
  }
  // Destroying a jthread joins it, so all sounds are filled in before the vector is moved away on
  // the next line.
  threads.clear();
  library_files(service).set_library(demo_account_id(service), std::move(sounds));
}

bool LibraryFlags::take(std::string_view arg, std::string_view value) {
  if (arg != "--synthetic") return false;
  // The text is kept unparsed; a bad value is reported by apply().
  synthetic_ = std::string(value);
  return true;
}

std::expected<void, std::string> LibraryFlags::apply(Service& service) const {
  // Without the flag this succeeds and leaves the library alone. With it, the routes must already
  // be registered, as use_synthetic_library looks up the store they own.
  if (!synthetic_) return {};
  auto spec = parse_synthetic_spec(*synthetic_);
  if (!spec) return std::unexpected(spec.error());
  use_synthetic_library(service, *spec);
  return {};
}

void register_library_routes(Service& service, httplib::Server& http) {
  // The routes go on each listener (http, and https when it runs); they share one store.
  std::shared_ptr<LibraryFiles> store;
  {
    std::lock_guard lock(registry_mutex);
    // The first listener finds a new, empty entry or an expired one and makes the store; a later
    // listener of the same service locks the entry and shares it.
    auto& entry = registry[&service];
    store = entry.lock();
    if (!store) {
      store = std::make_shared<LibraryFiles>();
      // The entry holds a weak pointer only. The handlers below capture the shared one and so keep
      // the store alive.
      entry = store;
    }
  }

  // Without it, a client that keeps its connection for the next file waits out a delayed ACK
  // (about 40 ms) per file, as the response head and body go out in separate writes. Services and
  // file hosts switch Nagle off for the same reason.
  http.set_tcp_nodelay(true);

  http.Get("/api/library/manifest", [&service, store](const httplib::Request& req, httplib::Response& res) {
    const auto account = service.authorise(req, res);
    if (!account) return;
    res.status = 200;
    // A large library's manifest is megabytes: sent straight from the cached text.
    auto text = store->manifest_json(account->id, is_demo(*account));
    // The provider captures the text, which keeps it alive until the last piece is out. A manifest
    // of 600 KiB goes out as 256, 256 and 88 KiB.
    res.set_content_provider(text->size(), "application/json",
                             [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(text->data() + offset, std::min(length, kChunk));
                             });
  });

  http.Post("/api/download/batch", [&service, store](const httplib::Request& req, httplib::Response& res) {
    const auto account = service.authorise(req, res);
    if (!account) return;
    const auto body = Service::json_body(req, res);
    if (!body) return;
    const auto ids = body->find("sampleIds");
    // One bad entry or a list that is too long refuses the whole request: 100 ids pass, 101 do
    // not. A body without the member, or one that is not an object, fails the first test.
    if (ids == body->end() || !ids->is_array() || ids->size() > kMaxBatch) {
      return Service::reply_error(res, 400, kBadBatch);
    }
    std::vector<std::string> names;
    for (const auto& id : *ids) {
      if (!id.is_string()) return Service::reply_error(res, 400, kBadBatch);
      names.push_back(id.get<std::string>());
    }
    // Logged once the list is known to be valid but before any lookup, so the event holds the ids
    // as they were asked for, unknown ones included.
    store->note_batch(names);
    json urls = json::object();
    const std::string files_base = service.base_url() + "/files/" + url_encode(account->id) + "/";
    for (const auto& id : names) {
      // An unknown id is left out of the reply and does not fail the batch. The MissingLink fault
      // looks the same to the client.
      if (!store->find(account->id, is_demo(*account), id)) continue;
      switch (store->fault(id)) {
        case FileFault::MissingLink:
          break;
        case FileFault::NonStringLink:
          // A number stands where the client expects a link as a string.
          urls[id] = 404;
          break;
        case FileFault::FileSchemeLink:
          urls[id] = kFileLink;
          break;
        default:
          // The remaining faults get an ordinary link, because they take effect when the file is
          // fetched.
          urls[id] = files_base + url_encode(id) + service.signed_query();
          break;
      }
    }
    Service::reply(res, 200, {{"urls", std::move(urls)}, {"expiresIn", 900}});
  });

  http.Get(R"(/files/([^/]+)/([^/]+))",
           [&service, store](const httplib::Request& req, httplib::Response& res) {
             const std::string account_id = req.matches[1];
             const std::string id = req.matches[2];
             const auto demo = demo_account(service);
             // The account comes from the path here, so whether to use the demo library is decided
             // by comparing that id with the demo account's.
             const auto sound = store->find(account_id, demo && demo->id == account_id, id);
             const FileFault fault = store->fault(id);
             // This answer and the refusals and redirects below return before file_started, so
             // they leave no file events and do not count as open transfers.
             if (!sound || fault == FileFault::NotFound) {
               res.status = 404;
               return res.set_content("Not found", "text/plain");
             }
             if (fault == FileFault::Forbidden) {
               res.status = 403;
               return res.set_content("Link expired", "text/plain");
             }
             if (fault == FileFault::RedirectToFile) {
               res.status = 302;
               return res.set_header("Location", std::string(kFileLink));
             }
             if (fault == FileFault::BadGateway) {
               res.status = 502;
               return res.set_content(
                   "<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad "
                   "Gateway</h1></center></body></html>",
                   "text/html");
             }
             if (fault == FileFault::Endless || fault == FileFault::Crawl) {
               store->file_started(id);
               const auto content = sound->content;
               // Bounds a body that would otherwise have no end: past this time the provider
               // returns false and the transfer breaks off.
               const auto until = std::chrono::steady_clock::now() + store->stall_cap();
               res.set_chunked_content_provider(
                   "application/octet-stream",
                   [content, fault, until](std::size_t offset, httplib::DataSink& sink) {
                     if (std::chrono::steady_clock::now() >= until) return false;
                     // Real content comes first and filler follows once it is used up. For Endless
                     // with 300 KiB of content, the pieces are 256 KiB and 44 KiB of real bytes,
                     // then 256 KiB of x each time. The body is chunked, so no length is announced
                     // that would give this away.
                     std::string piece(fault == FileFault::Crawl ? kCrawlPiece : kChunk, 'x');
                     if (offset < content->size()) {
                       piece.resize(std::min<std::size_t>(piece.size(), content->size() - offset));
                       content->read(offset, piece.data(), piece.size());
                     }
                     if (fault == FileFault::Crawl) std::this_thread::sleep_for(kCrawlGap);
                     return sink.write(piece.data(), piece.size());
                   },
                   [store, id](bool) { store->file_ended(id); });
               return;
             }
             // The mirror shares this store and its faults: there the file is served, not sent on again.
             const std::string host = req.get_header_value("Host");
             const std::string mirror = service.mirror_url();
             // Without a mirror the file is served from here. The two slashes in front of the host
             // make the comparison cover the whole host name, so one that is merely the tail of
             // the mirror's does not match.
             if (fault == FileFault::RedirectToMirror && !mirror.empty() && !mirror.ends_with("//" + host)) {
               res.status = 302;
               return res.set_header("Location", mirror + req.path);
             }
             const auto content = sound->content;
             const std::uint64_t size = content->size();
             // Ranges as a file server gives them: the content's hash is its strong validator, and an
             // If-Range that names another one gets the whole file.
             const std::string etag = "\"" + content->sha256() + "\"";
             const std::string range = req.get_header_value("Range");
             const bool ignored = store->ranges_ignored();
             res.set_header("ETag", etag);
             res.set_header("Accept-Ranges", ignored ? "none" : "bytes");
             const bool whole = ignored || range.empty() ||
                                (req.has_header("If-Range") && req.get_header_value("If-Range") != etag);
             // This offset goes into the event log; which bytes are sent is settled by the server
             // from the Range header.
             std::uint64_t offset = 0;
             if (!whole && range.starts_with("bytes=")) {
               // Skips the six characters of "bytes=" and stops at the first non-digit, so
               // "bytes=500-999" gives 500.
               offset = std::strtoull(range.c_str() + 6, nullptr, 10);
               if (offset >= size) offset = 0;  // answered 416 below by the server itself
             }
             // Comes before the delay, so a transfer that is still waiting already counts as open.
             store->file_started(id, range, offset);
             if (const auto delay = store->file_delay(); delay.count() > 0)
               std::this_thread::sleep_for(delay);
             const std::uint64_t half = size / 2;
             auto buffer = std::make_shared<std::string>();
             // The end is logged before the last chunk goes out, so it always precedes anything the client
             // does once it has the whole file; a transfer that breaks off is logged when it is released.
             auto ended = std::make_shared<std::atomic<bool>>(false);
             // Both the provider and the release callback call this. The exchange lets only the
             // first one through, so a transfer is logged as ended once and the open count goes
             // down by one.
             const auto end_once = [store, id, ended] {
               if (!ended->exchange(true)) store->file_ended(id);
             };
             // Offsets are the file's own, also when the server serves a range.
             auto serve = [store, content, fault, half, size, buffer, end_once](
                              std::size_t offset, std::size_t length, httplib::DataSink& sink) {
               const bool breaks = fault == FileFault::CutBody || fault == FileFault::Stall;
               if (breaks && offset >= half) {
                 // Stall keeps the connection open and silent until it is released or the cap runs
                 // out, then breaks off just as CutBody does at once.
                 if (fault == FileFault::Stall) store->stall();
                 return false;
               }
               std::size_t n = std::min(length, kChunk);
               // Cuts the piece so that it ends exactly at the half. For 1,000,000 bytes the
               // pieces are 262,144 and 237,856, and the next call, at offset 500,000, breaks off.
               if (breaks) n = std::min<std::size_t>(n, half - offset);
               if (fault == FileFault::Trickle) {
                 if (offset > 0) std::this_thread::sleep_for(kTrickleGap);
                 // The division rounds up, so that the remainder does not need an extra piece: 10
                 // bytes in 4 pieces would go as 3, 3, 3 and 1. The lower bound of 1 keeps the
                 // step from being zero.
                 n = std::min<std::size_t>(
                     n, std::max<std::uint64_t>(1, (size + kTricklePieces - 1) / kTricklePieces));
               }
               buffer->resize(n);
               content->read(offset, buffer->data(), n);
               // Inverting one byte leaves the length right and makes the hash wrong. It is tied
               // to the start of the file, so a range that begins later is served unchanged.
               if (fault == FileFault::WrongBytes && offset == 0 && n > 0)
                 (*buffer)[0] = static_cast<char>(~(*buffer)[0]);
               // True when this piece reaches the end of the file. A range that stops earlier is
               // logged by the release callback.
               if (offset + n == size) end_once();
               return sink.write(buffer->data(), n);
             };
             if (whole && !range.empty()) {
               // The server would slice a body of known length by itself; one sent in chunks it
               // sends whole, with 200 when told so (it would say 206 to a Range request).
               res.status = 200;
               res.set_chunked_content_provider(
                   "application/octet-stream",
                   [serve, size](std::size_t offset, httplib::DataSink& sink) {
                     // A chunked body carries no length, so its end has to be signalled with
                     // done() once the whole file is out.
                     if (offset >= size) {
                       sink.done();
                       return true;
                     }
                     return serve(offset, static_cast<std::size_t>(size - offset), sink);
                   },
                   [end_once](bool) { end_once(); });
               return;
             }
             // The length is announced up front here, so a body broken off at the half reaches the
             // client as fewer bytes than promised. The server works out ranges itself and calls
             // serve with offsets into the file.
             res.set_content_provider(static_cast<std::size_t>(size), "application/octet-stream", serve,
                                      [end_once](bool) { end_once(); });
           });
}

}  // namespace porvik::standin

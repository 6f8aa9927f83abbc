#include "sync/download.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>
#include <utility>

#include "api/api_client.h"
#include "api/session.h"
#include "net/http_client.h"
#include "net/reason_phrase.h"
#include "platform/files.h"
#include "store/database.h"
#include "sync/hashing.h"
#include "sync/ownership.h"
#include "sync/plan_paths.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

bool is_web_link(std::string_view link) {
  const auto scheme_end = link.find("://");
  if (scheme_end == std::string_view::npos) return false;
  std::string scheme(link.substr(0, scheme_end));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https";
}

// The server's validator of what it serves, for If-Range: a strong ETag, else Last-Modified.
std::string validator_of(const net::HttpHead& head) {
  if (auto etag = head.header("ETag"); etag && !etag->empty() && !etag->starts_with("W/")) return *etag;
  return head.header("Last-Modified").value_or("");
}

// Whether a 206 answer's Content-Range ("bytes 1024-2047/2048") starts at `offset`.
bool continues_at(const net::HttpHead& head, std::uint64_t offset) {
  const auto range = head.header("Content-Range");
  if (!range || !range->starts_with("bytes ")) return false;
  std::uint64_t first = 0;
  const char* begin = range->data() + 6;
  const char* end = range->data() + range->size();
  const auto [next, ec] = std::from_chars(begin, end, first);
  return ec == std::errc() && next != end && *next == '-' && first == offset;
}

// One request's .part file while it streams: digest and file, and the first thing that went wrong.
struct Stream {
  const DownloadJob& job;
  const JobContext& context;
  const FileSpot& spot;
  const std::string& part_name;
  fs::path part;
  std::uint64_t resume_from;  // bytes of the .part this request continues from; 0 for the whole file
  std::optional<OutputFile> out;
  std::optional<std::string> content;  // what was written, for a small file (kKeptContentBytes)
  Sha256 digest;
  std::optional<std::uint16_t> refused_status;
  std::optional<std::string> file_error;
  std::uint64_t received = 0;  // bytes of the .part: those it continues from, then this body's
  bool too_large = false;      // the body went past the size the manifest gives
  bool start_over = false;     // the answer cannot continue the .part: ask again for the whole file

  bool open(const net::HttpHead& head) {
    if (resume_from > 0 && (head.status == 416 || (head.status == 206 && !continues_at(head, resume_from)))) {
      start_over = true;
      return false;
    }
    if (head.status < 200 || head.status > 299) {
      refused_status = head.status;
      return false;
    }
    // A 200 to a range request: the server ignores ranges, or the file changed since (If-Range).
    const bool continuing = resume_from > 0 && head.status == 206;
    if (continuing) {
      // Only the very file an earlier run left: a link or any other file there starts over, whose
      // fresh creation then refuses what is in the way.
      auto earlier = spot.folder.open_existing_part(part_name, resume_from);
      if (!earlier) {
        start_over = true;
        return false;
      }
      // The hash covers the whole file: the bytes already there go first.
      const auto fed = earlier->read_from_start([this](std::string_view piece) { digest.update(piece); });
      if (!fed || *fed != resume_from) {
        start_over = true;
        return false;
      }
      out = std::move(*earlier);
    } else {
      auto created = spot.folder.create_file(part_name);
      if (!created) {
        file_error = std::move(created.error());
        return false;
      }
      out = std::move(*created);
      if (job.file.bytes < kKeptContentBytes) {
        content.emplace();
        content->reserve(job.file.bytes);
      }
    }
    received = continuing ? resume_from : 0;
    if (!continuing && context.db && job.file.bytes >= kResumableBytes) {
      context.db->record_partial_download(path_text(part), {job.file.sha256, validator_of(head)});
    }
    return true;
  }

  bool take(std::string_view chunk) {
    // Such a file could never be the one the manifest describes: stop before its excess is written.
    received += chunk.size();
    if (received > job.file.bytes) {
      too_large = true;
      return false;
    }
    digest.update(chunk);
    if (content) content->append(chunk);
    auto written = out->write(chunk);
    if (!written) {
      file_error = std::move(written.error());
      return false;
    }
    return true;
  }
};

// A .part that can never become the file: closed, removed (a failure leaves it to be written afresh
// next time), and no longer offered for resuming.
void discard_part(Stream& stream, const JobContext& context) {
  stream.out.reset();
  (void)stream.spot.folder.remove_file(stream.part_name);
  if (context.db) context.db->forget_partial_download(path_text(stream.part));
}

// An earlier run's .part that can be continued: the index must say it was part of this very content,
// and it must be shorter than the whole.
struct Resumable {
  std::uint64_t from = 0;
  std::string validator;
};
std::optional<Resumable> resumable_part(const DownloadJob& job, const FileSpot& spot,
                                        const std::string& part_name, const fs::path& part, LibraryDb* db) {
  if (!db || job.file.bytes < kResumableBytes) return std::nullopt;
  auto partial = db->partial_download(path_text(part));
  if (!partial || partial->sha256 != job.file.sha256) return std::nullopt;
  const auto look = spot.folder.stat_no_follow(part_name);
  if (!look || look->kind != platform::FolderEntry::Kind::File) return std::nullopt;
  const std::uint64_t size = look->stamp.size;
  if (size == 0 || size >= job.file.bytes) return std::nullopt;
  return Resumable{size, std::move(partial->validator)};
}

// What a file just placed looks like, seen in its folder: the same as file_stamp for a file.
std::optional<FileStamp> placed_look(const FileSpot& spot) {
  const auto entry = spot.folder.stat_no_follow(spot.name);
  if (!entry || entry->kind != platform::FolderEntry::Kind::File) return std::nullopt;
  return entry->stamp;
}

}  // namespace

fs::path part_path(const fs::path& dest) {
  std::string text;
  part_text(text, path_text(dest));
  return path_from_text(text);
}

std::vector<DownloadJob> jobs_from_reply(const Json& reply, std::span<const ManifestFile> batch,
                                         const fs::path& folder) {
  const Json* urls = nullptr;
  if (reply.is_object()) {
    const auto it = reply.find("urls");
    if (it != reply.end() && it->is_object()) urls = &*it;
  }
  std::vector<DownloadJob> jobs;
  jobs.reserve(batch.size());
  for (const auto& file : batch) {
    DownloadJob job{file, std::nullopt, destination(folder, file), folder};
    if (urls) {
      const auto link = urls->find(file.sample_id);
      if (link != urls->end() && link->is_string()) job.link = link->get<std::string>();
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

std::expected<std::vector<DownloadJob>, std::string> request_links(const Session& session,
                                                                   std::span<const ManifestFile> batch,
                                                                   const fs::path& folder) {
  Json ids = Json::array();
  for (const auto& file : batch) ids.push_back(file.sample_id);
  Json body = Json::object();
  body["sampleIds"] = std::move(ids);
  auto reply = api_request(session.token, "/download/batch", body);
  if (!reply) return std::unexpected(reply.error().text());
  return jobs_from_reply(*reply, batch, folder);
}

std::expected<VerifiedFile, std::string> run_job(const DownloadJob& job, const JobContext& context) {
  // Entries are checked here, not trusted: nothing may be written outside the sync folder.
  if (const auto problem = destination_problem(job.file)) return std::unexpected(std::string(*problem));
  if (!job.link) return std::unexpected(std::string(kNoLinkText));
  if (!is_web_link(*job.link)) return std::unexpected(std::string(kLinkSchemeText));

  // The folders on the way are made or opened from the sync folder, one step at a time.
  auto spot = context.folders ? context.folders->reach(path_text(job.dest))
                              : reach_file(job.root, path_text(job.dest), true);
  if (!spot) return std::unexpected(std::move(spot.error()));

  const fs::path part = part_path(job.dest);
  const std::string part_name = path_text(part.filename());
  StallWatch::Ticket* watch = context.watch;
  const auto resumable = resumable_part(job, *spot, part_name, part, context.db);
  std::uint64_t resume_from = resumable ? resumable->from : 0;
  for (;;) {
    Stream stream{job, context, *spot, part_name, part, resume_from};
    // A plain request: no user agent, no service headers, no limit on the whole transfer; redirects
    // stay on http and https.
    net::HttpRequest request;
    request.url = *job.link;
    if (resume_from > 0) {
      request.headers.push_back({"Range", fmt::format("bytes={}-", resume_from)});
      // Without a validator the manifest's hash vouches that the content is the same.
      if (!resumable->validator.empty()) request.headers.push_back({"If-Range", resumable->validator});
    }
    request.on_head = [&](const net::HttpHead& head) {
      if (watch) watch->touch();
      return stream.open(head);
    };
    request.sink = [&](std::string_view chunk) {
      if (watch) watch->touch(chunk.size());
      return stream.take(chunk);
    };
    if (watch) request.stop = watch->stop();
    auto response =
        context.connection ? net::http_send(request, *context.connection) : net::http_send(request);

    if (stream.start_over && resume_from > 0) {
      resume_from = 0;
      continue;
    }
    if (stream.refused_status) {
      return std::unexpected(
          fmt::format(fmt::runtime(kRefusedFormat), net::status_text(*stream.refused_status)));
    }
    if (stream.file_error) {
      // A full disk: what was written goes at once, so the disk has again what it had before, and
      // a later run starts this file afresh once there is room.
      if (*stream.file_error == kDiskFullText && stream.out) discard_part(stream, context);
      return std::unexpected(std::move(*stream.file_error));
    }
    if (stream.too_large) {
      discard_part(stream, context);
      return std::unexpected(std::string(kTooLargeText));
    }
    if (!response) {
      if (watch && watch->stalled()) return std::unexpected(std::string(kStalledText));
      return std::unexpected(response.error().detail);
    }
    // An empty body with no file opened yet cannot happen: the head always comes first.
    if (!stream.out) return std::unexpected(std::string("no file was written"));

    if (stream.digest.hex() != job.file.sha256) {
      discard_part(stream, context);
      return std::unexpected(std::string(kChecksumMismatchText));
    }
    stream.out->start_sync();
    return VerifiedFile{
        std::move(*stream.out), part,      job.dest,        context.db && job.file.bytes >= kResumableBytes,
        std::move(*spot),       part_name, job.replaceable, std::move(stream.content)};
  }
}

std::vector<std::expected<PlacedFile, std::string>> place_files(std::span<VerifiedFile> files,
                                                                LibraryDb* db) {
  std::vector<std::expected<PlacedFile, std::string>> placed(files.size());
  // Each file system of the group flushed once for all its files and folders (one journal commit
  // where a flush per file cost one each); false where the system cannot, and nothing was flushed.
  const auto flush_file_systems = [&]() -> bool {
    std::vector<std::pair<std::uint64_t, std::expected<bool, std::string>>> flushed;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!placed[i]) continue;
      const auto& folder = files[i].spot.folder;
      const std::uint64_t id = folder.file_system();
      auto it = std::find_if(flushed.begin(), flushed.end(), [id](const auto& f) { return f.first == id; });
      if (it == flushed.end()) it = flushed.emplace(flushed.end(), id, folder.flush_file_system());
      if (!it->second) {
        placed[i] = std::unexpected(it->second.error());
      } else if (!*it->second) {
        return false;
      }
    }
    return true;
  };

  // All the data before any rename: a rename between two flushes would make the second one wait for
  // a commit of its own.
  const bool whole = flush_file_systems();
  std::vector<std::optional<FileStamp>> looks(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto& file = files[i];
    std::expected<void, std::string> done;
    if (!placed[i]) {
      done = std::unexpected(placed[i].error());
    } else {
      done = whole ? file.data.check_written() : file.data.sync();
    }
    // Nothing writes to it any more: the look from its handle is the one its name will give.
    if (done) looks[i] = file.data.look();
    if (auto closed = file.data.close(); done && !closed) done = std::move(closed);
    if (!done) {
      // Its data never fully reached the disk: the .part is of no use, and a full disk wants it gone.
      if (done.error() == kDiskFullText) {
        (void)file.spot.folder.remove_file(file.part_name);
        if (db && file.resumable) db->forget_partial_download(path_text(file.part));
      }
      placed[i] = std::unexpected(std::move(done.error()));
    }
  }
  std::vector<std::optional<std::string>> kept(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!placed[i]) continue;
    const FileSpot& spot = files[i].spot;
    // Most destinations are free (every one of a first sync): the .part takes the name while nothing is
    // there, without a look first. Anything there (a file of ours or of the user's, a link, a folder)
    // leaves everything as it was and takes the way below.
    const auto free = spot.folder.rename_exclusive(files[i].part_name, spot.name);
    if (!free) {
      placed[i] = std::unexpected(free.error());
      continue;
    }
    if (*free) continue;
    auto way = make_way(spot, files[i].replaceable);
    if (!way) {
      placed[i] = std::unexpected(std::move(way.error()));
      continue;
    }
    kept[i] = std::move(*way);
    if (auto renamed = spot.folder.rename(files[i].part_name, spot.name); !renamed) {
      // The user's file goes back where it was, if the name is still free.
      if (kept[i]) (void)spot.folder.rename_exclusive(*kept[i], spot.name);
      placed[i] = std::unexpected(std::move(renamed.error()));
    }
  }
  // The renames, and the folders made on the way, durable before any file is answered as placed.
  if (whole) {
    (void)flush_file_systems();
  } else {
    // Each folder once, through the handle of the first file renamed into it.
    const auto folder_of = [&files](std::size_t i) -> const fs::path& { return files[i].spot.folder.path(); };
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (placed[i] && std::none_of(folders.begin(), folders.end(),
                                    [&](std::size_t k) { return folder_of(k) == folder_of(i); })) {
        folders.push_back(i);
      }
    }
    for (const std::size_t first : folders) {
      const auto flushed = files[first].spot.folder.flush();
      if (flushed) continue;
      for (std::size_t i = first; i < files.size(); ++i) {
        if (placed[i] && folder_of(i) == folder_of(first)) placed[i] = std::unexpected(flushed.error());
      }
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!placed[i]) continue;
    if (db && files[i].resumable) db->forget_partial_download(path_text(files[i].part));
    if (!looks[i]) looks[i] = placed_look(files[i].spot);
    placed[i] = PlacedFile{path_text(files[i].dest), looks[i], std::move(kept[i])};
  }
  return placed;
}

}  // namespace porvik

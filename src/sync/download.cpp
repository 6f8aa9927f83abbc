#include "sync/download.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

#include "api/api_client.h"
#include "api/session.h"
#include "net/http_client.h"
#include "net/reason_phrase.h"
#include "platform/files.h"
#include "sync/database.h"
#include "sync/hashing.h"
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
  fs::path part;
  std::uint64_t resume_from;  // bytes of the .part this request continues from; 0 for the whole file
  std::optional<OutputFile> out;
  Sha256 digest;
  std::optional<std::uint16_t> refused_status;
  std::optional<std::string> file_error;
  bool start_over = false;  // the answer cannot continue the .part: ask again for the whole file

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
      // The hash covers the whole file: the bytes already there go first.
      const auto fed = feed_file(digest, part);
      if (!fed || *fed != resume_from) {
        start_over = true;
        return false;
      }
    }
    auto opened = OutputFile::open(part, continuing ? OutputFile::Mode::Append : OutputFile::Mode::Truncate);
    if (!opened) {
      file_error = std::move(opened.error());
      return false;
    }
    out = std::move(*opened);
    if (!continuing && context.db && job.file.bytes >= kResumableBytes) {
      context.db->record_partial_download(path_text(part), {job.file.sha256, validator_of(head)});
    }
    return true;
  }

  bool take(std::string_view chunk) {
    digest.update(chunk);
    auto written = out->write(chunk);
    if (!written) {
      file_error = std::move(written.error());
      return false;
    }
    return true;
  }
};

// An earlier run's .part that can be continued: the index must say it was part of this very content,
// and it must be shorter than the whole.
struct Resumable {
  std::uint64_t from = 0;
  std::string validator;
};
std::optional<Resumable> resumable_part(const DownloadJob& job, const fs::path& part, LibraryDb* db) {
  if (!db || job.file.bytes < kResumableBytes) return std::nullopt;
  auto partial = db->partial_download(path_text(part));
  if (!partial || partial->sha256 != job.file.sha256) return std::nullopt;
  const auto look = file_stamp(part);
  if (!look || look->size == 0 || look->size >= job.file.bytes) return std::nullopt;
  return Resumable{look->size, std::move(partial->validator)};
}

}  // namespace

fs::path part_path(const fs::path& dest) {
  const std::string name = path_text(dest.filename());
  // A name whose only dot leads it (".hidden") has no extension; the extension then is empty.
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  return dest.parent_path() / path_from_text(name + (has_extension ? ".part" : "..part"));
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
    DownloadJob job{file, std::nullopt, destination(folder, file)};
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

  if (const fs::path parent = job.dest.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(system_path(parent), ec);
    if (ec) return std::unexpected(os_error_text(ec));
  }

  const fs::path part = part_path(job.dest);
  StallWatch::Ticket* watch = context.watch;
  const auto resumable = resumable_part(job, part, context.db);
  std::uint64_t resume_from = resumable ? resumable->from : 0;
  for (;;) {
    Stream stream{job, context, part, resume_from};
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
      if (watch) watch->touch();
      return stream.take(chunk);
    };
    if (watch) request.stop = watch->stop();
    auto response = context.connection ? net::http_send(request, *context.connection) : net::http_send(request);

    if (stream.start_over && resume_from > 0) {
      resume_from = 0;
      continue;
    }
    if (stream.refused_status) {
      return std::unexpected(
          fmt::format(fmt::runtime(kRefusedFormat), net::status_text(*stream.refused_status)));
    }
    if (stream.file_error) return std::unexpected(std::move(*stream.file_error));
    if (!response) {
      if (watch && watch->stalled()) return std::unexpected(std::string(kStalledText));
      return std::unexpected(response.error().detail);
    }
    // An empty body with no file opened yet cannot happen: the head always comes first.
    if (!stream.out) return std::unexpected(std::string("no file was written"));

    if (stream.digest.hex() != job.file.sha256) {
      stream.out.reset();
      std::error_code ignored;
      fs::remove(system_path(part), ignored);
      if (context.db) context.db->forget_partial_download(path_text(part));
      return std::unexpected(std::string(kChecksumMismatchText));
    }
    stream.out->start_sync();
    return VerifiedFile{std::move(*stream.out), part, job.dest, context.db && job.file.bytes >= kResumableBytes};
  }
}

std::vector<std::expected<PlacedFile, std::string>> place_files(std::span<VerifiedFile> files, LibraryDb* db) {
  std::vector<std::expected<PlacedFile, std::string>> placed;
  placed.reserve(files.size());
  // All the flushes before any rename: a rename between two flushes would make the second one wait
  // for a commit of its own.
  for (auto& file : files) {
    auto done = file.data.sync();
    if (auto closed = file.data.close(); done && !closed) done = std::move(closed);
    if (done) {
      placed.push_back(PlacedFile{});
    } else {
      placed.push_back(std::unexpected(std::move(done.error())));
    }
  }
  std::vector<fs::path> folders;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!placed[i]) continue;
    if (auto renamed = rename_file(files[i].part, files[i].dest); !renamed) {
      placed[i] = std::unexpected(std::move(renamed.error()));
      continue;
    }
    fs::path folder = files[i].dest.parent_path();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  for (const auto& folder : folders) {
    const auto flushed = flush_folder(folder);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!placed[i] || files[i].dest.parent_path() != folder) continue;
      if (!flushed) {
        placed[i] = std::unexpected(flushed.error());
        continue;
      }
      if (db && files[i].resumable) db->forget_partial_download(path_text(files[i].part));
      placed[i] = PlacedFile{path_text(files[i].dest), file_stamp(files[i].dest)};
    }
  }
  return placed;
}

}  // namespace porvik

#include "sync/download.h"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "api/api_client.h"
#include "api/session.h"
#include "net/http_client.h"
#include "net/reason_phrase.h"
#include "platform/files.h"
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

std::string errno_text() {
  return os_error_text(std::error_code(errno, std::generic_category()));
}

// The .part file of one job while it streams: digest and file, and the first thing that went wrong.
struct Stream {
  fs::path part;
  std::ofstream out;
  Sha256 digest;
  std::optional<std::uint16_t> refused_status;
  std::optional<std::string> file_error;

  bool open(const net::HttpHead& head) {
    if (head.status < 200 || head.status > 299) {
      refused_status = head.status;
      return false;
    }
    errno = 0;
    out.open(part, std::ios::binary | std::ios::trunc);
    if (!out) {
      file_error = errno_text();
      return false;
    }
    return true;
  }

  bool take(std::string_view chunk) {
    digest.update(chunk);
    errno = 0;
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (!out) {
      file_error = errno_text();
      return false;
    }
    return true;
  }

  // Flushes and closes; the error is the system's text.
  std::optional<std::string> finish() {
    errno = 0;
    out.flush();
    if (!out) return errno_text();
    out.close();
    if (out.fail()) return errno_text();
    return std::nullopt;
  }
};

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

std::expected<std::string, std::string> run_job(const DownloadJob& job, StallWatch::Ticket* watch) {
  // Entries are checked here, not trusted: nothing may be written outside the sync folder.
  if (const auto problem = destination_problem(job.file)) return std::unexpected(std::string(*problem));
  if (!job.link) return std::unexpected(std::string(kNoLinkText));
  if (!is_web_link(*job.link)) return std::unexpected(std::string(kLinkSchemeText));

  if (const fs::path parent = job.dest.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(os_error_text(ec));
  }

  Stream stream{part_path(job.dest)};
  // A plain request: no user agent, no service headers, no limit on the whole transfer; redirects
  // stay on http and https.
  net::HttpRequest request;
  request.url = *job.link;
  request.on_head = [&](const net::HttpHead& head) {
    if (watch) watch->touch();
    return stream.open(head);
  };
  request.sink = [&](std::string_view chunk) {
    if (watch) watch->touch();
    return stream.take(chunk);
  };
  if (watch) request.stop = watch->stop();
  auto response = net::http_send(request);

  if (stream.refused_status) {
    return std::unexpected(
        fmt::format(fmt::runtime(kRefusedFormat), net::status_text(*stream.refused_status)));
  }
  if (stream.file_error) return std::unexpected(std::move(*stream.file_error));
  if (!response) {
    if (watch && watch->stalled()) return std::unexpected(std::string(kStalledText));
    return std::unexpected(response.error().detail);
  }
  if (auto failed = stream.finish()) return std::unexpected(std::move(*failed));

  if (stream.digest.hex() != job.file.sha256) {
    std::error_code ignored;
    fs::remove(stream.part, ignored);
    return std::unexpected(std::string(kChecksumMismatchText));
  }
  std::error_code ec;
  fs::rename(stream.part, job.dest, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return path_text(job.dest);
}

}  // namespace porvik

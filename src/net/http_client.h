#pragma once

// The one HTTP client of the product, on libcurl. Every request the program makes goes through
// http_send: the service calls of src/api, the library file downloads, the plug-in installer and the
// release downloads. A call builds a fresh easy handle, so nothing (connections, cookies) is shared
// between two requests, unless it is sent through a Connection: then it may reuse a connection (and
// TLS session) an earlier request through the same Connection left open. Cookies are never kept.
//
// Interface (kept stable; other modules build on it):
//   HttpRequest  what to send and how: method, URL, user agent (none unless set), extra headers,
//                body, total time limit (none unless set), stall limit, body sink, stop token,
//                allowed schemes.
//   http_send    performs it; answers HttpResponse (status, final response headers, body unless
//                streamed) or HttpError.
//   HttpError    why no complete response arrived; text() is what the user sees.
//   Connection   keeps connections open between the requests sent through it, one after another.
//
// Streaming: set `on_head` and/or `sink`. on_head sees the final response's status and headers
// once, before the first body byte (or at the end when the body is empty); returning false aborts.
// sink gets each body chunk as it arrives; returning false aborts. An aborted transfer answers
// HttpFailure::Aborted: the caller knows why it said stop.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace porvik::net {

// Shown when the service cannot be reached: resolving, connecting, the TLS handshake, or a
// time-out anywhere.
inline constexpr std::string_view kUnreachableText = "Can't reach Velmora. Check your internet connection.";

// Shown when a reply held in memory would grow past its request's `max_body`.
inline constexpr std::string_view kReplyTooLargeText = "The server's reply was too large.";

enum class HttpMethod { Get, Post };

struct HttpHeader {
  std::string name;
  std::string value;
};

// The status line and headers of the final response (after redirects).
struct HttpHead {
  std::uint16_t status = 0;
  std::vector<HttpHeader> headers;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // The declared body length, when the server sent a valid Content-Length.
  std::optional<std::uint64_t> content_length() const;
};

// Fails a transfer that stays below `bytes_per_second` for `period` (a stalled download).
struct StallLimit {
  long bytes_per_second = 1;
  std::chrono::seconds period{60};
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  // Sent as User-Agent when set; otherwise the request carries none.
  std::optional<std::string> user_agent;
  // Sent after the defaults (libcurl sends Accept "*/*"); a header of the same name replaces it.
  std::vector<HttpHeader> headers;
  // The POST body (ignored for GET). Set a Content-Type header with it.
  std::string body;
  // Covers connecting, sending and reading the whole reply. None: no limit.
  std::optional<std::chrono::milliseconds> total_limit;
  std::optional<StallLimit> stall_limit;
  // Only https, also after redirects (the updater); otherwise http and https.
  bool https_only = false;
  // Trusts the certificate authorities in this PEM file as well as the system's (a development
  // build's test authority). Empty: the system's store only.
  std::string ca_file;

  // A body collected in memory (no sink) may not grow past this: a larger declared length or body
  // fails the request with kReplyTooLargeText. The headers are bounded by the client itself.
  std::optional<std::size_t> max_body;

  std::function<bool(const HttpHead&)> on_head;
  std::function<bool(std::string_view chunk)> sink;
  // Requesting a stop aborts the transfer, even while no data flows.
  std::stop_token stop;
};

// A body kept in memory has at least this much spare capacity past its end, so a parser that reads
// ahead in blocks (the manifest's) can work on it in place. It grows in one buffer, sized from the
// declared length when there is one.
inline constexpr std::size_t kBodySpare = 64;

struct HttpResponse {
  HttpHead head;
  std::string body;  // empty when a sink took the body

  std::uint16_t status() const { return head.status; }
};

enum class HttpFailure {
  Unreachable,  // resolve, connect, TLS handshake, or a time-out (total, stall or the system's)
  Aborted,      // on_head, sink or the stop token said stop
  Other,        // anything else: a bad URL, a refused scheme, a broken transfer, a reply too large, ...
};

struct HttpError {
  HttpFailure kind = HttpFailure::Other;
  std::string detail;  // libcurl's one-line description of the failure

  // What the user is shown: kUnreachableText for Unreachable, else the detail.
  std::string text() const;
};

// Requests sent one after another through the same Connection reuse its open connections to the
// same host (and its TLS sessions) instead of opening one each: a download of many small files
// pays one handshake per worker, not one per file. Every request is configured from scratch; only
// the open connections carry over. Not for two requests at once: one per worker thread.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

 private:
  friend std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request, Connection& via);
  void* easy_ = nullptr;  // the CURL handle, kept between requests
};

[[nodiscard]] std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request);
[[nodiscard]] std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request, Connection& via);

}  // namespace porvik::net

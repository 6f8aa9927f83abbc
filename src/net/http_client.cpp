#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <memory>

#include "platform/build_platform.h"

namespace porvik::net {

namespace {

// A redirect loop must end even on a download that has no time limit.
constexpr long kMaxRedirects = 10;

// All header lines of one request together, redirects included: far above any real server's.
constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;

// curl_global_init is not safe to race; a function-local static runs it exactly once.
void ensure_curl_initialised() {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)initialised;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// What one transfer collects while libcurl runs it.
struct Transfer {
  const HttpRequest& request;
  CURL* easy;
  HttpResponse response;
  bool head_delivered = false;
  bool aborted = false;
  bool too_large = false;
  std::size_t header_bytes = 0;

  // Delivers the head once; false when the caller wants to stop.
  bool deliver_head() {
    if (head_delivered) return !aborted;
    head_delivered = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.head.status = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
    if (request.max_body && !request.sink) {
      const auto declared = response.head.content_length().value_or(0);
      if (declared > *request.max_body) {
        too_large = true;
        return false;
      }
      // Room for the whole declared body and the parser's spare bytes at once, not twice its size
      // while a growing buffer moves.
      response.body.reserve(static_cast<std::size_t>(declared) + kBodySpare);
    }
    if (request.on_head && !request.on_head(response.head)) aborted = true;
    return !aborted;
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  t.header_bytes += line.size();
  if (t.header_bytes > kMaxHeaderBytes) {
    t.too_large = true;
    return 0;
  }
  // Each response (a redirect, a 100 Continue, the final one) starts with its status line; only
  // the last response's headers are kept.
  if (line.starts_with("HTTP/")) {
    t.response.head.headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    t.response.head.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view chunk(data, size * count);
  if (!t.deliver_head()) return CURL_WRITEFUNC_ERROR;
  if (t.request.max_body && !t.request.sink && chunk.size() > *t.request.max_body - t.response.body.size()) {
    t.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t.request.sink) {
    if (!t.request.sink(chunk)) {
      t.aborted = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } else {
    std::string& body = t.response.body;
    const std::size_t needed = body.size() + chunk.size() + kBodySpare;
    if (body.capacity() < needed) {
      const auto declared = t.response.head.content_length();
      std::size_t room = std::max(needed, body.capacity() * 2);
      if (declared && *declared + kBodySpare >= needed && *declared < (std::uint64_t{1} << 32)) {
        room = static_cast<std::size_t>(*declared) + kBodySpare;
      }
      body.reserve(room);
    }
    body.append(chunk);
  }
  return chunk.size();
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.request.stop.stop_requested()) {
    t.aborted = true;
    return 1;
  }
  return 0;
}

bool is_unreachable(CURLcode code, CURL* easy) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CACERT_BADFILE:
      return true;
    default:
      break;
  }
  // A transfer broken by the system's own time-out (a dead peer on a long download) counts too.
  long os_errno = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
  return os_errno == ETIMEDOUT;
}

}  // namespace

std::optional<std::string> HttpHead::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> HttpHead::content_length() const {
  const auto value = header("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

std::string HttpError::text() const {
  return kind == HttpFailure::Unreachable ? std::string(kUnreachableText) : detail;
}

namespace {

// Runs `request` on the easy handle `e`, which holds no options from an earlier request.
[[nodiscard]] std::expected<HttpResponse, HttpError> send_on(CURL* e, const HttpRequest& request) {
  Transfer transfer{request, e, {}};
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);  // we run on many threads
  const char* schemes = request.https_only ? "https" : "http,https";
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, schemes);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, schemes);
  if (!request.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  if (request.user_agent) curl_easy_setopt(e, CURLOPT_USERAGENT, request.user_agent->c_str());
  if (request.total_limit) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(1, request.total_limit->count())));
  }
  if (request.stall_limit) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, request.stall_limit->bytes_per_second);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit->period.count()));
  }

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown) {
      (void)headers.release();
      headers.reset(grown);
    }
  };
  for (const auto& h : request.headers) add_header(h.name + ": " + h.value);

  if (request.method == HttpMethod::Post) {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    // libcurl would wait for a 100 Continue before sending a larger body; servers need not send one.
    add_header("Expect:");
  }
  if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  // A streamed body (a download) comes in larger reads than libcurl's 16 KiB where the system suits it:
  // fewer calls to read the socket for the same bytes.
  constexpr long kStreamBufferBytes = 256 * 1024;
  if (platform::kLargeReceiveBuffers && request.sink)
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kStreamBufferBytes);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  if (request.stop.stop_possible()) {
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  }

  const CURLcode code = curl_easy_perform(e);
  if (code == CURLE_OK && !transfer.deliver_head() && !transfer.too_large) transfer.aborted = true;
  if (transfer.too_large)
    return std::unexpected(HttpError{HttpFailure::Other, std::string(kReplyTooLargeText)});
  if (transfer.aborted) {
    return std::unexpected(HttpError{HttpFailure::Aborted, curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)});
  }
  if (code != CURLE_OK) {
    // The error buffer is more precise ("Could not resolve host: x"); it is one line either way.
    std::string detail =
        error_buffer[0] ? std::string(trim(error_buffer)) : std::string(curl_easy_strerror(code));
    return std::unexpected(HttpError{is_unreachable(code, e) ? HttpFailure::Unreachable : HttpFailure::Other,
                                     std::move(detail)});
  }
  return std::move(transfer.response);
}

}  // namespace

Connection::Connection() {
  ensure_curl_initialised();
  easy_ = curl_easy_init();
}

Connection::~Connection() {
  if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
}

std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request) {
  ensure_curl_initialised();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(HttpError{HttpFailure::Other, curl_easy_strerror(CURLE_OUT_OF_MEMORY)});
  return send_on(easy.get(), request);
}

std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request, Connection& via) {
  if (!via.easy_) return http_send(request);
  CURL* e = static_cast<CURL*>(via.easy_);
  // Back to no options at all (the last request's header list and buffers are gone); the open
  // connections, TLS sessions and resolved names stay.
  curl_easy_reset(e);
  return send_on(e, request);
}

}  // namespace porvik::net

/*
 * Builds requests to the service, sends them through net::http_send and turns what comes back into
 * JSON, a raw reply or an error. Authorised calls add the token to the same base request that the
 * public POST sends without one. api_send holds the reply body whole, while api_read passes a 2xx
 * body on in pieces; both turn a 401 into the signed-out error, and other statuses outside
 * 200..299 get their text from api_status_error. The time limit is shared by all threads and read
 * as each request is built.
 */
#include "api/api_client.h"

#include <atomic>

#include "api/env_text.h"
#include "common/identity.h"
#include "net/http_client.h"

namespace porvik {

// The view points into a function-local static, so it stays valid after the return.
std::string_view service_user_agent() {
  static const std::string agent = "VelmoraPorvik/" + std::string(kVersion);
  return agent;
}

namespace {

constexpr std::chrono::milliseconds kTimeLimit{20'000};
std::atomic<std::chrono::milliseconds::rep> g_time_limit_ms{kTimeLimit.count()};

// Deeper documents are refused before parsing: handling them would recurse without bound.
constexpr int kMaxJsonDepth = 256;

// Counts brackets outside strings without matching their kinds, since malformed text is left to
// the parser. 256 open brackets pass; the 257th answers true.
bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so the \" in "a\"[" does not end the string and the
        // bracket after it is not counted.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

net::HttpRequest service_request(std::string_view path, const std::optional<Json>& body,
                                 std::size_t max_reply) {
  net::HttpRequest request;
  request.url = api_base_url() + std::string(path);
  request.max_body = max_reply;
  request.user_agent = std::string(service_user_agent());
  request.total_limit = api_time_limit();
  if (body) {
    request.method = net::HttpMethod::Post;
    // Members go out sorted by name, whatever order the caller built them in.
    const nlohmann::json sorted(*body);
    // Compact output; with the replace handler, invalid UTF-8 becomes U+FFFD where dump would
    // otherwise throw.
    request.body = sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    request.headers.push_back({"Content-Type", "application/json"});
  }
  return request;
}

// A service request on behalf of the signed-in computer.
net::HttpRequest authorised_request(std::string_view token, std::string_view path,
                                    const std::optional<Json>& body, std::size_t max_reply) {
  net::HttpRequest request = service_request(path, body, max_reply);
  request.headers.push_back({"Authorization", "Bearer " + std::string(token)});
  request.headers.push_back({"x-client", "porvik"});
  return request;
}

}  // namespace

std::string api_base_url() {
  // Used exactly as given, even empty; only a value that is not valid text falls back.
  return env_text("PORVIK_API_URL").value_or(std::string(kDefaultApiBaseUrl));
}

std::optional<Json> parse_reply(std::string_view text) {
  if (holds_nul_byte(text) || nested_too_deep(text)) return std::nullopt;
  // nlohmann::json keeps object members sorted by name, as generic values are written.
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error shows up as a discarded value. The text `null` is valid
  // JSON and gives a Json null, not nullopt.
  if (value.is_discarded()) return std::nullopt;
  return Json(value);
}

namespace detail {

std::expected<ApiReply, ApiError> api_send(std::string_view token, std::string_view path,
                                           const std::optional<Json>& body, std::size_t max_reply) {
  net::HttpRequest request = authorised_request(token, path, body, max_reply);
  // The body of a 401 is never read.
  request.on_head = [](const net::HttpHead& head) { return head.status != 401; };
  auto response = net::http_send(request);
  if (!response) {
    // on_head refuses nothing but a 401, so an aborted transfer is read as signed out.
    if (response.error().kind == net::HttpFailure::Aborted) return std::unexpected(ApiError::signed_out());
    return std::unexpected(ApiError::message(response.error().text()));
  }
  if (response->status() == 401) return std::unexpected(ApiError::signed_out());
  return ApiReply{response->status(), std::move(response->body)};
}

// A reply {"error":"Quota reached"} gives that text; an HTML page, {"error":5} or an empty body
// gives the fallback.
ApiError api_status_error(const ApiReply& reply) {
  const auto value = parse_reply(reply.body);
  if (value && value->is_object()) {
    const auto error = value->find("error");
    // An empty text would leave the user with no reason at all.
    if (error != value->end() && error->is_string() && !error->get_ref<const std::string&>().empty()) {
      return ApiError::message(error->get<std::string>());
    }
  }
  return ApiError::message(kSomethingWentWrongText);
}

}  // namespace detail

std::expected<Json, ApiError> api_request(std::string_view token, std::string_view path,
                                          const std::optional<Json>& body) {
  auto reply = detail::api_send(token, path, body);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // api_send lets every status but 401 through as a success, so the range is checked here.
  if (reply->status < 200 || reply->status > 299) return std::unexpected(detail::api_status_error(*reply));
  return parse_reply(reply->body).value_or(Json(nullptr));
}

// The callbacks below run inside http_send and share these locals by reference: on_head records
// the status, and the sink uses it to tell reply pieces from error text.
std::expected<void, ApiError> api_read(std::string_view token, std::string_view path, std::size_t max_reply,
                                       const std::function<void(std::uint64_t)>& begin,
                                       const ReplyPieces& take) {
  net::HttpRequest request = authorised_request(token, path, std::nullopt, max_reply);
  std::uint16_t status = 0;
  std::size_t received = 0;
  std::string error_reply;  // the body of an answer outside 200..299, read whole: it is small
  // The reason when a callback ends the transfer itself; the transport error alone would not carry
  // it.
  std::optional<ApiError> stopped;
  const auto success = [&] { return status >= 200 && status <= 299; };
  request.on_head = [&](const net::HttpHead& head) {
    status = head.status;
    // The body of a 401 is never read.
    if (status == 401) return false;
    // The transfer goes on so that the sink can collect the error text; `begin` is not called for
    // such an answer.
    if (!success()) return true;
    const auto length = head.content_length();
    // A declared length over the limit fails before `begin` or `take` has run; one equal to it
    // passes.
    if (length && *length > max_reply) {
      stopped = ApiError::message(std::string(net::kReplyTooLargeText));
      return false;
    }
    if (begin) begin(length.value_or(0));
    return true;
  };
  request.sink = [&](std::string_view piece) {
    if (!success()) {
      // Checked before appending, so error_reply never outgrows the limit. No reason is stored in
      // `stopped`; the Aborted branch below supplies the text.
      if (error_reply.size() + piece.size() > kMaxJsonReplyBytes) return false;
      error_reply += piece;
      return true;
    }
    // Covers replies that declare no length. With max_reply 10 and two pieces of 6 bytes, the
    // first reaches `take` and the second stops at 12, so a caller may have consumed part of a
    // reply that then fails.
    received += piece.size();
    if (received > max_reply) {
      stopped = ApiError::message(std::string(net::kReplyTooLargeText));
      return false;
    }
    if (auto taken = take(piece); !taken) {
      stopped = ApiError::message(std::move(taken.error()));
      return false;
    }
    return true;
  };
  auto response = net::http_send(request);
  if (!response) {
    // Comes first, because a stop made by `take` would otherwise be reported as a reply that is
    // too large.
    if (stopped) return std::unexpected(std::move(*stopped));
    if (response.error().kind == net::HttpFailure::Aborted) {
      if (status == 401) return std::unexpected(ApiError::signed_out());
      return std::unexpected(ApiError::message(std::string(net::kReplyTooLargeText)));
    }
    return std::unexpected(ApiError::message(response.error().text()));
  }
  if (response->status() == 401) return std::unexpected(ApiError::signed_out());
  // The sink gathered the error body, so it is taken from error_reply and not from the response.
  if (!success()) return std::unexpected(detail::api_status_error(ApiReply{response->status(), error_reply}));
  return {};
}

std::expected<PublicReply, std::string> api_post_public(std::string_view path, const Json& body) {
  auto response = net::http_send(service_request(path, body, kMaxJsonReplyBytes));
  if (!response) return std::unexpected(response.error().text());
  // Just an unreadable body becomes {}; valid JSON of another type, such as an array, is passed on
  // unchanged.
  return PublicReply{response->status(), parse_reply(response->body).value_or(Json::object())};
}

std::chrono::milliseconds api_time_limit() {
  return std::chrono::milliseconds(g_time_limit_ms.load());
}

// previous_ is read before the new limit is stored. Nested guards must end in reverse order: 20 s,
// then 1 s, then 2 s unwinds to 1 s and back to 20 s.
ApiTimeLimitOverride::ApiTimeLimitOverride(std::chrono::milliseconds limit) : previous_(api_time_limit()) {
  g_time_limit_ms.store(limit.count());
}

ApiTimeLimitOverride::~ApiTimeLimitOverride() {
  g_time_limit_ms.store(previous_.count());
}

}  // namespace porvik

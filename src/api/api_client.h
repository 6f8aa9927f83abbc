#pragma once

// The service client: every exchange with the service's JSON API goes through api_request (on
// behalf of the signed-in computer) or api_post_public (the device sign-in). The base URL is read
// from PORVIK_API_URL on every request and used exactly as given; paths begin with "/".
//
// Interface (kept stable; sync, plug-ins and updates build on it):
//   api_request(token, path, body)          -> Json or ApiError (GET without body, POST with one)
//   api_request(token, path, body, decode)  -> T or ApiError; `decode` gets the raw reply text of
//                                             a 2xx answer (the body string itself, with spare
//                                             capacity past its end, as an rvalue it may keep) and
//                                             answers
//                                             std::expected<T, std::string>
//   api_post_public(path, body)             -> (status, reply object or {}) or a failure text

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "api/api_error.h"
#include "common/json.h"

namespace porvik {

// The built-in API base URL, used when PORVIK_API_URL is absent or not valid text.
inline constexpr std::string_view kDefaultApiBaseUrl = "https://api.velmora.example/api";

std::string api_base_url();

// The User-Agent the service's requests carry: "VelmoraPorvik/<version>".
std::string_view service_user_agent();

// A service call's reply as it came: status and body text.
struct ApiReply {
  std::uint16_t status = 0;
  std::string body;
};

// The largest reply body a call holds in memory. A generic JSON value costs many times its text, so
// those replies are kept small; a reply decoded into records (the library manifest, whose 200,000
// files take about 53 MB) may be larger. A larger reply fails with net::kReplyTooLargeText.
inline constexpr std::size_t kMaxJsonReplyBytes = std::size_t{4} << 20;
inline constexpr std::size_t kMaxRecordReplyBytes = std::size_t{64} << 20;

namespace detail {
// Sends the authorised request; fails with SignedOut on 401 or with the transport failure text.
[[nodiscard]] std::expected<ApiReply, ApiError> api_send(std::string_view token, std::string_view path,
                                                         const std::optional<Json>& body,
                                                         std::size_t max_reply = kMaxJsonReplyBytes);
// The error of an answer outside 200..299: its string `error` member when not empty, else
// "Something went wrong.".
ApiError api_status_error(const ApiReply& reply);
}  // namespace detail

// An authorised call; the reply as a generic JSON value whose objects keep their members sorted by
// name. An empty or non-JSON body gives null.
[[nodiscard]] std::expected<Json, ApiError> api_request(std::string_view token, std::string_view path,
                                                        const std::optional<Json>& body = std::nullopt);

// An authorised call whose 2xx reply is decoded into a record: `decode` takes the reply text and
// answers std::expected<T, std::string>, the error being the decoder's own description.
template <typename Decode>
auto api_request(std::string_view token, std::string_view path, const std::optional<Json>& body,
                 Decode&& decode)
    -> std::expected<typename std::invoke_result_t<Decode&, std::string&&>::value_type, ApiError> {
  auto reply = detail::api_send(token, path, body, kMaxRecordReplyBytes);
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (reply->status < 200 || reply->status > 299) return std::unexpected(detail::api_status_error(*reply));
  auto decoded = decode(std::move(reply->body));
  if (!decoded) return std::unexpected(ApiError::message(std::move(decoded.error())));
  return std::move(*decoded);
}

// An authorised GET whose 2xx reply is read piece by piece as it arrives rather than held whole (the
// library manifest): `begin` learns the declared length (0 when none) before the first piece, and
// `take` gets every piece, answering an error text to stop. A reply growing past `max_reply` fails
// with net::kReplyTooLargeText; a 401 and the other statuses fail as api_request's do.
using ReplyPieces = std::function<std::expected<void, std::string>(std::string_view piece)>;
[[nodiscard]] std::expected<void, ApiError> api_read(std::string_view token, std::string_view path,
                                                     std::size_t max_reply,
                                                     const std::function<void(std::uint64_t)>& begin,
                                                     const ReplyPieces& take);

// The status and reply of an unauthenticated POST, whatever the status; a body that is not JSON
// gives an empty object. The error is the transport failure text.
struct PublicReply {
  std::uint16_t status = 0;
  Json body;
};
[[nodiscard]] std::expected<PublicReply, std::string> api_post_public(std::string_view path,
                                                                      const Json& body);

// The reply body as a generic JSON value, members sorted; nothing when it is not JSON (a NUL byte
// anywhere included) or nested too deeply to be handled safely.
std::optional<Json> parse_reply(std::string_view text);

// The total time limit of every service call: 20 s. Tests shorten it to try a server that never
// answers; the override lives until the returned guard is destroyed.
std::chrono::milliseconds api_time_limit();
class ApiTimeLimitOverride {
 public:
  explicit ApiTimeLimitOverride(std::chrono::milliseconds limit);
  ~ApiTimeLimitOverride();
  ApiTimeLimitOverride(const ApiTimeLimitOverride&) = delete;
  ApiTimeLimitOverride& operator=(const ApiTimeLimitOverride&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

}  // namespace porvik

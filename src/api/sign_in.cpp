/*
 * Runs the device sign-in and what follows from it. start_sign_in asks for a code and keeps it in
 * Pending; poll_sign_in sends that code and, on a 200 answer, saves the session, drops the code
 * and asks /me for the e-mail. Later, auth_status checks the stored session against /me, and
 * sign_out asks for it to be revoked and deletes it. The member helpers tolerate replies of
 * another shape: a missing or mistyped member becomes an empty text, nothing or a default.
 */
#include "api/sign_in.h"

#include <algorithm>

#include "api/api_client.h"
#include "api/env_text.h"
#include "api/known_account.h"
#include "api/session.h"
#include "common/utf8.h"
#include "net/web_address.h"
#include "platform/build_platform.h"
#include "platform/host_name.h"

namespace porvik {

namespace {

std::string string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Keeps a missing member apart from an empty one, which string_member does not.
std::optional<std::string> optional_string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A whole number from 0 up, else the fallback (120.5 and -1 do not count), held within [low, high].
std::int64_t count_member(const Json& object, std::string_view key, std::int64_t fallback, std::int64_t low,
                          std::int64_t high) {
  std::int64_t count = fallback;
  if (object.is_object()) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_number_unsigned()) {
      // Read unsigned: 2^64-1 is a huge wait, not -1.
      count = static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), high));
    } else if (it != object.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0) {
      count = it->get<std::int64_t>();
    }
  }
  // The fallback passes through the clamp as well. For interval, with 5 as fallback and bounds 1
  // to 60: 0 gives 1, 300 gives 60, -1 gives 5.
  return std::clamp(count, low, high);
}

// The member when it is a web address the browser may be given, else empty.
std::string web_address_member(const Json& object, std::string_view key) {
  std::string address = string_member(object, key);
  return net::is_web_address(address) ? address : std::string();
}

Json poll_status(std::string_view status) {
  Json result = Json::object();
  result["status"] = status;
  return result;
}

}  // namespace

std::string computer_name() {
  if (auto name = env_text("COMPUTERNAME")) return *name;
  if (auto host = platform::host_name(); host && is_valid_utf8(*host)) return *host;
  return kDefaultComputerName;
}

std::string platform_name() {
  return std::string(platform::kOsWord) + "-" + std::string(platform::kCpuWord);
}

std::expected<Json, std::string> start_sign_in(Pending& pending) {
  Json request = Json::object();
  request["client"] = "porvik";
  request["name"] = computer_name();
  request["platform"] = platform_name();
  auto reply = api_post_public("/device/code", request);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status != 200) {
    // An empty text would leave the user looking at a blank line.
    const auto error = optional_string_member(reply->body, "error");
    return std::unexpected(error && !error->empty() ? *error : std::string(kCouldNotStartSignInText));
  }
  // Replaces an earlier code. A reply without a deviceCode clears it, and the next poll answers
  // expired.
  pending.device_code.set(optional_string_member(reply->body, "deviceCode"));

  Json result = Json::object();
  result["userCode"] = string_member(reply->body, "userCode");
  result["verificationUriComplete"] = web_address_member(reply->body, "verificationUriComplete");
  result["verificationUri"] = web_address_member(reply->body, "verificationUri");
  result["expiresIn"] =
      count_member(reply->body, "expiresIn", kDefaultCodeLife.count(), 0, kLongestCodeLife.count());
  result["interval"] = count_member(reply->body, "interval", kDefaultPollInterval.count(),
                                    kShortestPollInterval.count(), kLongestPollInterval.count());
  return result;
}

std::expected<Json, std::string> poll_sign_in(Pending& pending) {
  const std::optional<std::string> device_code = pending.device_code.copy();
  // Nothing is sent when no code is held, as after cancel_sign_in or a completed sign-in.
  if (!device_code) return poll_status("expired");

  Json request = Json::object();
  request["deviceCode"] = *device_code;
  auto reply = api_post_public("/device/token", request);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status != 200) {
    // The status alone does not tell waiting from refusal; the error word does. An unknown or
    // absent word, as in a 500 without JSON, ends as expired.
    const auto error = optional_string_member(reply->body, "error");
    if (error == "authorization_pending") return poll_status("pending");
    if (error == "slow_down") return poll_status("slowDown");
    if (error == "access_denied") return poll_status("denied");
    return poll_status("expired");
  }

  const Session session{string_member(reply->body, "token"), string_member(reply->body, "deviceId")};
  if (auto saved = save_session(session); !saved) return std::unexpected(saved.error());
  // Dropped only after the session is stored, so a failed save leaves the code in place.
  pending.device_code.set(std::nullopt);

  // Uses the new token directly instead of reading the store again. A failure here is returned as
  // an error while the session stays saved.
  auto me = api_request(session.token, "/me");
  if (!me) return std::unexpected(me.error().text());
  Json result = poll_status("signedIn");
  result["email"] = string_member(*me, "email");
  return result;
}

void cancel_sign_in(Pending& pending) {
  pending.device_code.set(std::nullopt);
}

std::expected<Json, std::string> auth_status(AppHandle& app) {
  const auto session = load_session();
  if (!session) return Json(nullptr);
  auto me = api_request(session->token, "/me");
  if (!me) {
    // The service refused the session: it is gone, and the user is told why they see the sign-in
    // again. Any other failure keeps both the session and the remembered e-mail for the offline library.
    if (me.error().is_signed_out()) {
      clear_session();
      forget_email(app);
    }
    return std::unexpected(me.error().text());
  }
  // A /me reply without an e-mail answers null, though the session is kept and the remembered
  // address stays as it was.
  if (auto email = optional_string_member(*me, "email")) {
    remember_email(app, *email);
    return Json(*email);
  }
  return Json(nullptr);
}

void sign_out(AppHandle& app) {
  forget_email(app);
  // The token is needed to revoke, so the session is read before it is cleared. Without one there
  // is nothing to send.
  if (const auto session = load_session()) {
    Json request = Json::object();
    request["deviceId"] = session->device_id;
    (void)api_request(session->token, "/devices/revoke", request);
  }
  // Reached even when the revoke call failed, so being offline does not keep the session here.
  clear_session();
}

}  // namespace porvik

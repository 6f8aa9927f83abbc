// Device sign-in: the device authorization grant with the service's own paths and member names, the
// confirmation page the user opens in the browser, and device revocation.
#include <fmt/format.h>

#include "standin/modules.h"
#include "standin/server.h"

namespace porvik::standin {

namespace {

// The step is added to the code's own interval and stays there, so a client that keeps polling too
// early has to wait longer each time.
constexpr std::chrono::seconds kSlowDownStep{5};

// Reads the input one character at a time, so an ampersand it has just written is not escaped
// again. Both kinds of quote are covered because the confirmation page also puts the result inside
// a quoted attribute.
std::string html_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The title is escaped here but body_html goes in as it stands, so a caller must escape any text
// it takes from a request or an account. The doubled braces in the style rules are how fmt writes
// a literal brace; a single one would be read as a placeholder.
void send_page(httplib::Response& res, int status, std::string_view title, const std::string& body_html) {
  res.status = status;
  res.set_content(fmt::format(R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>{0} · Velmora</title>
<style>body{{font-family:sans-serif;max-width:28em;margin:4em auto;color:#222}}
.code{{font-size:2em;letter-spacing:.1em;font-family:monospace}}
button{{font-size:1em;padding:.5em 1em;margin-right:.5em}}</style></head>
<body><h1>{0}</h1>
{1}
</body></html>
)",
                              html_escape(title), body_html),
                  "text/html; charset=utf-8");
}

// Who the web page acts for: the stand-in has one customer signed in on its web site.
const Account* web_customer(const State& state) {
  // Falls back to the first account when there is no demo account, and gives null when there are
  // no accounts. The pointer refers into the state, so callers use it inside their with_state
  // call.
  const Account* demo = state.account_by_email(std::string(kDemoEmail));
  return demo ? demo : (state.accounts.empty() ? nullptr : &state.accounts.front());
}

// A missing member, a member of another type and a body that is not an object all give an empty
// string, so callers cannot tell these from an empty value.
std::string string_member(const json& body, std::string_view key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void start_code(Service& service, const httplib::Request& req, httplib::Response& res) {
  auto body = Service::json_body(req, res);
  if (!body) return;
  if (string_member(*body, "client") != "porvik") return Service::reply_error(res, 400, "Unknown client.");

  DeviceCode code;
  // The program polls with device_code, which is also the key in state.codes. The browser pages
  // look the same entry up by user_code.
  code.device_code = service.options().secret_marker + random_hex(20);
  code.user_code = random_user_code();
  code.client = "porvik";
  code.name = string_member(*body, "name");
  code.platform = string_member(*body, "platform");
  code.expires_at = service.now() + service.options().code_lifetime;
  code.interval = service.options().poll_interval;
  service.with_state([&](State& state) {
    // With auto_approve the code is stored already approved, so the first poll gets its token and
    // the page is not needed. If there is no account to act for, the code is stored unapproved.
    if (service.options().auto_approve) {
      if (const Account* customer = web_customer(state)) {
        code.state = CodeState::Approved;
        code.account_id = customer->id;
      }
    }
    // Stored as a copy, because the reply below still reads the local one.
    state.codes[code.device_code] = code;
  });
  json reply = {{"deviceCode", code.device_code},
                {"userCode", code.user_code},
                {"verificationUriComplete", service.base_url() + "/activate?code=" + code.user_code},
                {"verificationUri", service.base_url() + "/activate"},
                {"expiresIn", service.options().code_lifetime.count()},
                {"interval", code.interval.count()}};
  // Merged last, so a member set in code_reply replaces the one of the same name built above.
  reply.update(service.options().code_reply);
  Service::reply(res, 200, reply);
}

void poll_token(Service& service, const httplib::Request& req, httplib::Response& res) {
  auto body = Service::json_body(req, res);
  if (!body) return;
  const std::string device_code = string_member(*body, "deviceCode");
  const auto now = service.now();

  struct Outcome {
    int status;
    json body;
  };
  // The code is looked up, judged and exchanged in a single with_state call; what comes out is a
  // status and a body, sent once the call is over.
  const Outcome outcome = service.with_state([&](State& state) -> Outcome {
    auto it = state.codes.find(device_code);
    // An unknown code, a missing deviceCode and a code already exchanged for a token all get the
    // same answer as one that ran out.
    if (it == state.codes.end()) return {400, {{"error", "expired_token"}}};
    DeviceCode& code = it->second;
    // A code is already expired at the exact moment of expires_at. It is removed by the first poll
    // that finds it so.
    if (now >= code.expires_at) {
      state.codes.erase(it);
      return {400, {{"error", "expired_token"}}};
    }
    // Must be worked out before last_poll is overwritten, or the gap would come out as zero. The
    // first poll has no earlier one and so cannot be too fast.
    const bool too_fast = code.last_poll && now - *code.last_poll < code.interval;
    // Early polls move this time too, so the wait counts from the latest poll of any kind.
    code.last_poll = now;
    switch (code.state) {
      // A denied code stays in the map, so repeated polls keep getting 403 until it expires.
      case CodeState::Denied:
        return {403, {{"error", "access_denied"}}};
      case CodeState::Pending:
        // Pace matters only while the code is pending; an answered code is reported even to an
        // early poll.
        if (too_fast) {
          // With an interval of 5 s, a poll 3 s after the last one raises it to 10 s. Another one
          // 6 s later is early again and raises it to 15 s.
          code.interval += kSlowDownStep;
          return {429, {{"error", "slow_down"}}};
        }
        return {428, {{"error", "authorization_pending"}}};
      case CodeState::Approved:
        break;
    }
    Device device;
    device.device_id = "dev_" + random_hex(8);
    device.token = service.options().secret_marker + random_hex(32);
    device.account_id = code.account_id;
    device.name = code.name;
    device.platform = code.platform;
    state.devices[device.device_id] = device;
    // Comes last because `code` refers to this very entry, and the device was filled from it.
    state.codes.erase(it);  // a code gives out one token
    return {200, {{"token", device.token}, {"deviceId", device.device_id}}};
  });
  Service::reply(res, outcome.status, outcome.body);
}

void show_confirmation(Service& service, const httplib::Request& req, httplib::Response& res) {
  if (!req.has_param("code")) {
    // The page a code is typed in by hand, when the program could not open the one that names it.
    return send_page(res, 200, "Sign in Velmora Porvik", R"(<p>Type the code that Velmora Porvik shows:</p>
<form method="get" action="/activate">
<input name="code" autocomplete="off" autofocus>
<button type="submit">Continue</button>
</form>)");
  }
  const std::string user_code = req.get_param_value("code");
  const auto now = service.now();
  service.with_state([&](State& state) {
    const DeviceCode* code = state.code_by_user_code(user_code);
    const Account* customer = web_customer(state);
    // An unknown code, an expired one and a state without accounts share one page. The null test
    // comes first because the next one reads through the pointer.
    if (!code || now >= code->expires_at || !customer) {
      return send_page(
          res, 404, "Code not found",
          "<p>This sign-in code is not valid any more. Start the sign-in again in Velmora Porvik.</p>");
    }
    // An answered code stays in the state until a poll removes it, so opening the link again
    // before then ends up here.
    if (code->state != CodeState::Pending) {
      return send_page(res, 200, "Already answered", "<p>This sign-in code has already been answered.</p>");
    }
    // The name was sent by the program that asked for the code, so it is escaped before the tags
    // go round it. The result is finished HTML and must not be escaped again below.
    const std::string computer = code->name.empty() ? "a computer" : "<b>" + html_escape(code->name) + "</b>";
    send_page(res, 200, "Sign in Velmora Porvik",
              fmt::format(R"(<p>Signed in as {0}.</p>
<p>Check that Velmora Porvik on {1} shows this code:</p>
<p class="code">{2}</p>
<form method="post" action="/activate">
<input type="hidden" name="code" value="{2}">
<button type="submit" name="decision" value="approve">Sign in this computer</button>
<button type="submit" name="decision" value="deny">Don't sign in</button>
</form>)",
                          html_escape(customer->email), computer, html_escape(code->user_code)));
  });
}

void answer_confirmation(Service& service, const httplib::Request& req, httplib::Response& res) {
  const std::string user_code = req.get_param_value("code");
  // Any other decision, or none at all, counts as a refusal.
  const bool approve = req.get_param_value("decision") == "approve";
  const auto now = service.now();
  service.with_state([&](State& state) {
    DeviceCode* code = state.code_by_user_code(user_code);
    const Account* customer = web_customer(state);
    // Everything is checked again because the page may have been open for a while: the code can
    // have expired or been answered in another tab. Here an answered code gets the 404 page too.
    if (!code || now >= code->expires_at || !customer || code->state != CodeState::Pending) {
      return send_page(
          res, 404, "Code not found",
          "<p>This sign-in code is not valid any more. Start the sign-in again in Velmora Porvik.</p>");
    }
    // This is what the program's next poll reads. The account is recorded for a refusal as well,
    // but poll_token uses it only after an approval.
    code->state = approve ? CodeState::Approved : CodeState::Denied;
    code->account_id = customer->id;
    if (approve) {
      send_page(
          res, 200, "Computer signed in",
          "<p>This computer is now signed in. You can close this page and go back to Velmora Porvik.</p>");
    } else {
      send_page(res, 200, "Sign-in refused",
                "<p>The computer was not signed in. You can close this page.</p>");
    }
  });
}

void revoke_device(Service& service, const httplib::Request& req, httplib::Response& res) {
  const auto account = service.authorise(req, res);
  if (!account) return;
  auto body = Service::json_body(req, res);
  if (!body) return;
  const std::string device_id = string_member(*body, "deviceId");
  const bool revoked = service.with_state([&](State& state) {
    auto it = state.devices.find(device_id);
    // A device of another account and one already revoked get the same 404 as an unknown id, so
    // revoking twice fails the second time. A revoked device keeps its entry and is just flagged.
    if (it == state.devices.end() || it->second.account_id != account->id || it->second.revoked) return false;
    it->second.revoked = true;
    return true;
  });
  if (!revoked) return Service::reply_error(res, 404, "Unknown device.");
  Service::reply(res, 200, json::object());
}

}  // namespace

// The handlers hold the service by reference, so it must outlive the HTTP server they are
// registered on.
void register_device_routes(Service& service, httplib::Server& http) {
  http.Post("/api/device/code", [&service](const httplib::Request& req, httplib::Response& res) {
    start_code(service, req, res);
  });
  http.Post("/api/device/token", [&service](const httplib::Request& req, httplib::Response& res) {
    poll_token(service, req, res);
  });
  http.Get("/activate", [&service](const httplib::Request& req, httplib::Response& res) {
    show_confirmation(service, req, res);
  });
  http.Post("/activate", [&service](const httplib::Request& req, httplib::Response& res) {
    answer_confirmation(service, req, res);
  });
  http.Post("/api/devices/revoke", [&service](const httplib::Request& req, httplib::Response& res) {
    revoke_device(service, req, res);
  });
}

}  // namespace porvik::standin

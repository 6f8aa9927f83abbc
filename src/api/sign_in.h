#pragma once

// Device sign-in and sign-out: the computer asks the service for a short user code, the user
// confirms it in the browser, and polling then hands out the token kept as the Session.

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "common/guarded.h"
#include "common/json.h"

namespace porvik {

class AppHandle;

// The sign-in under way (api's state record): the device code while the user confirms it.
struct Pending {
  Guarded<std::optional<std::string>> device_code;
};

inline constexpr const char* kCouldNotStartSignInText = "Couldn't start sign-in.";
inline constexpr const char* kDefaultComputerName = "This computer";

// The waits a sign-in keeps when the service names none: polls 5 s apart, a code living 10 minutes.
inline constexpr std::chrono::seconds kDefaultPollInterval{5};
inline constexpr std::chrono::seconds kDefaultCodeLife{600};
// The waits a sign-in keeps, whatever the service asks: polls at least a second and at most a minute
// apart (an interval of 0 would ask the service without pause, a huge one would never ask again), and
// a code polled for at most an hour.
inline constexpr std::chrono::seconds kShortestPollInterval{1};
inline constexpr std::chrono::seconds kLongestPollInterval{60};
inline constexpr std::chrono::seconds kLongestCodeLife{3600};

// What the service is told this computer is called: COMPUTERNAME if set and valid text, else the
// host name where the system has one, else "This computer".
std::string computer_name();
// "windows-x64" on the Windows build.
std::string platform_name();

// {userCode, verificationUriComplete, verificationUri, expiresIn, interval}; the device code stays in
// `pending`. The two addresses are the service's only when they are web addresses (net::is_web_address),
// else empty: the page to confirm this code, and the page to type it in by hand. The interval and the
// code's life are held within the bounds above.
[[nodiscard]] std::expected<Json, std::string> start_sign_in(Pending& pending);
// {status: pending|slowDown|signedIn|denied|expired} and, when signed in, {email}.
[[nodiscard]] std::expected<Json, std::string> poll_sign_in(Pending& pending);
// Forgets the code under way; nothing is sent.
void cancel_sign_in(Pending& pending);
// The signed-in account's e-mail (remembered for the offline library), or null when this computer is
// not signed in. A session the service refuses is deleted and answers "This computer was signed out.".
[[nodiscard]] std::expected<Json, std::string> auth_status(AppHandle& app);
// Tells the service to revoke this computer (whatever the outcome), deletes the session and forgets the
// remembered e-mail.
void sign_out(AppHandle& app);

}  // namespace porvik

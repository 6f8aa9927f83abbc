#pragma once

// Device sign-in and sign-out: the computer asks the service for a short user code, the user
// confirms it in the browser, and polling then hands out the token kept as the Session.

#include <expected>
#include <string>

#include "common/json.h"

namespace porvik {

struct Pending;

inline constexpr const char* kCouldNotStartSignInText = "Couldn't start sign-in.";
inline constexpr const char* kDefaultComputerName = "This computer";

// What the service is told this computer is called: COMPUTERNAME if set and valid text, else the
// host name where the system has one, else "This computer".
std::string computer_name();
// "windows-x64" on the Windows build.
std::string platform_name();

// {userCode, verificationUriComplete, expiresIn, interval}; the device code stays in `pending`.
std::expected<Json, std::string> start_sign_in(Pending& pending);
// {status: pending|slowDown|signedIn|denied|expired} and, when signed in, {email}.
std::expected<Json, std::string> poll_sign_in(Pending& pending);
// Forgets the code under way; nothing is sent.
void cancel_sign_in(Pending& pending);
// The signed-in account's e-mail, or null when this computer is not signed in.
std::expected<Json, std::string> auth_status();
// Tells the service to revoke this computer (whatever the outcome) and deletes the session.
void sign_out();

}  // namespace porvik

#pragma once

// The e-mail of the account this computer was last seen signed in to, kept in "account.json" beside
// the index. It lets the library be shown while the service cannot be reached: the session proves
// the sign-in, this only names it. It is no secret, so it stays out of the credential store.

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace porvik {

class AppHandle;

inline constexpr const char* kKnownAccountFile = "account.json";

// Replaces the record; a failure is logged and otherwise ignored (the next answer from the service
// writes it again).
void remember_email(AppHandle& app, std::string_view email);
// The remembered e-mail; nothing when there is no readable record.
std::optional<std::string> remembered_email(AppHandle& app);
// Deletes the record; a missing one is fine.
void forget_email(AppHandle& app);

// The command `known_account`: the remembered e-mail while a session is stored, else null.
Json known_account(AppHandle& app);

}  // namespace porvik

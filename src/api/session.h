#pragma once

// The signed-in computer's session, kept as one generic credential of the current user in the
// platform's credential store: target "device.com.velmora.porvik", the blob the session's compact
// JSON in UTF-16LE. It is never cached: every operation reads the store again.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace porvik {

namespace platform {
class CredentialStore;
}

struct Session {
  std::string token;      // sent as "Authorization: Bearer {token}"
  std::string device_id;  // the service's name for this computer, sent when signing out

  bool operator==(const Session&) const = default;
};

// Account, service and target name of the credential.
inline constexpr std::string_view kCredentialAccount = "device";
std::string credential_target();  // "device.com.velmora.porvik"

// The stored session; nothing when there is none, the store cannot be reached or the credential
// is unreadable (which is then left in place).
std::optional<Session> load_session();
// Creates or replaces the credential, keeping the user name, comment and alias of an existing one.
// The error is the store's description.
[[nodiscard]] std::expected<void, std::string> save_session(const Session& session);
// Deletes the credential; every failure, a missing credential included, is ignored.
void clear_session();

// The stored forms: compact JSON, `token` then `device_id`; the reader also takes the array form
// ["token", "device id"]. A missing member, a member of another type or a member named twice makes
// the text unreadable.
std::string session_to_json(const Session& session);
std::optional<Session> session_from_json(std::string_view text);

// Where the session lives. Tests point it at an in-memory store; nullptr restores the system's.
void use_credential_store(platform::CredentialStore* store);

}  // namespace porvik

#pragma once

// The stand-in service's data: accounts with their catalogues, device codes of sign-ins under way,
// and signed-in devices with their tokens. Route modules reach it through Service::with_state.

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace porvik::standin {

struct Account {
  std::string id;
  std::string email;
  std::string name;
  nlohmann::json products = nlohmann::json::array();  // the /library catalogue
};

enum class CodeState { Pending, Approved, Denied };

// One device sign-in under way (the OAuth device authorization grant, with our own member names).
struct DeviceCode {
  std::string device_code;
  std::string user_code;
  std::string client;
  std::string name;  // the computer's name as it introduced itself
  std::string platform;
  std::chrono::steady_clock::time_point expires_at;
  std::chrono::seconds interval{5};
  std::optional<std::chrono::steady_clock::time_point> last_poll;
  CodeState state = CodeState::Pending;
  std::string account_id;  // who approved it
};

// A signed-in computer. Its token authorises requests until the device is revoked.
struct Device {
  std::string device_id;
  std::string token;
  std::string account_id;
  std::string name;
  std::string platform;
  bool revoked = false;
};

// How the stand-in misbehaves for one plug-in's installer, for tests (plugin_routes.cpp).
struct PluginSwitches {
  int exit_code = 0;               // the installer ends with this code ...
  std::string error_lines;         // ... after writing these lines to standard error
  bool no_registry_entry = false;  // installs, but writes no uninstall entry
  bool empty_display_version = false;
  bool short_body = false;       // declares the full length, sends half
  bool no_length = false;        // sends the body without a declared length
  bool no_signature = false;     // no .minisig beside the installer
  bool wrong_signature = false;  // signed by another key
  // The signature's claim names another slug, version or platform (members of the same names), or
  // is a release's comment ("releaseSignature": true); `tampered` serves other bytes than those
  // signed, which leave a mark of their own ($HOME/tampered-installer-ran) when run.
  std::optional<nlohmann::json> signed_for;
  bool release_comment = false;
  bool tampered = false;
  std::optional<nlohmann::json> urls;  // replaces the `urls` member of the /download reply
  // Served (and signed) in place of the installer script: a real program, such as one carrying an
  // Authenticode signature ("installerFile": a path on the stand-in's machine).
  std::optional<std::string> installer_bytes;
};

struct State {
  std::vector<Account> accounts;
  std::map<std::string, PluginSwitches> plugin_switches;  // by slug
  std::map<std::string, DeviceCode> codes;                // by device code
  std::map<std::string, Device> devices;                  // by device id

  const Account* account(const std::string& id) const;
  const Account* account_by_email(const std::string& email) const;
  // The device a live (not revoked) token belongs to.
  const Device* device_by_token(const std::string& token) const;
  DeviceCode* code_by_user_code(const std::string& user_code);
};

// The demo account that scripts/run signs in with and that tests use.
inline constexpr std::string_view kDemoEmail = "demo@velmora.example";

// The stand-in's data at start: the demo account with its catalogue (demo_data.cpp).
State demo_state();

// Random text for codes and tokens, from the system's random source.
std::string random_hex(std::size_t bytes);
std::string random_user_code();  // "BCDF-GHJK": no vowels, no look-alikes

}  // namespace porvik::standin

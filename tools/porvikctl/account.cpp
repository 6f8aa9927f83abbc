// `porvikctl whoami` and `porvikctl sign-out`.
#include <cstdio>

#include "commands.h"
#include "core.h"

namespace porvik::cli {

namespace {

constexpr const char* kNotSignedInText = "This computer is not signed in.";
constexpr const char* kSignedOutText = "Signed out.";

// Runs one command without arguments on a fresh core; prints a failure and answers its status.
std::optional<Json> call_once(const char* command, int& status) {
  auto core = Core::start([](std::string_view, const Json&) {});
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    status = kExitStartup;
    return std::nullopt;
  }
  auto answer = (*core)->call_value(command);
  if (!answer) {
    std::fprintf(stderr, "%s\n", answer.error().c_str());
    status = kExitFailed;
    return std::nullopt;
  }
  status = kExitOk;
  return std::move(*answer);
}

}  // namespace

int run_whoami() {
  int status = kExitOk;
  const auto email = call_once("auth_status", status);
  if (!email) return status;
  if (!email->is_string()) {
    std::puts(kNotSignedInText);
    return kExitFailed;
  }
  std::puts(email->get<std::string>().c_str());
  return kExitOk;
}

int run_sign_out() {
  int status = kExitOk;
  if (!call_once("sign_out", status)) return status;
  std::puts(kSignedOutText);
  return kExitOk;
}

}  // namespace porvik::cli

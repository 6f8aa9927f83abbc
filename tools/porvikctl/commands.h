#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace porvik::cli {

// One porvikctl subcommand. `args` are the words after its name.
struct Subcommand {
  std::string_view name;
  std::string_view usage;    // e.g. "invoke NAME [ARGS_JSON]"
  std::string_view summary;  // one line for --help
  int (*run)(std::span<const std::string> args);
};

// Exit statuses shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // the command or operation failed
inline constexpr int kExitUsage = 2;    // porvikctl was called wrongly
inline constexpr int kExitStartup = 3;  // the core could not start

int run_invoke(std::span<const std::string> args);
int run_session(std::span<const std::string> args);
int run_sign_in(std::span<const std::string> args);
int run_sign_out(std::span<const std::string> args);
int run_whoami(std::span<const std::string> args);
int run_sync(std::span<const std::string> args);
int run_verify(std::span<const std::string> args);
int run_plugins(std::span<const std::string> args);
int run_install(std::span<const std::string> args);
int run_log(std::span<const std::string> args);

}  // namespace porvik::cli

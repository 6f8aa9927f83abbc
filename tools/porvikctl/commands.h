#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace porvik::cli {

// Exit statuses shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // the command or operation failed
inline constexpr int kExitUsage = 2;    // porvikctl was called wrongly
inline constexpr int kExitStartup = 3;  // the core could not start

// How many of the log's last lines `porvikctl log` prints unless told.
inline constexpr std::size_t kDefaultLogLines = 20;

// The subcommands, their words parsed already (main.cpp).
int run_invoke(const std::string& name, const std::optional<std::string>& args_json);
int run_session();
int run_sign_in();
int run_sign_out();
int run_whoami();
int run_sync(std::optional<double> stall_after_seconds, bool remove_departed);
int run_verify();
int run_plugins();
int run_install(const std::string& slug);
int run_packs();
int run_keep(const std::string& pack, bool keep);
int run_move(const std::string& folder);
int run_log(std::size_t lines, bool follow);
int run_match(const std::string& sample_id, std::optional<double> bpm, const std::optional<std::string>& key);

}  // namespace porvik::cli

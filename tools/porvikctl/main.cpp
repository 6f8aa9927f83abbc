// porvikctl: the Velmora Porvik core on the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "commands.h"
#include "platform/process.h"

namespace porvik::cli {
namespace {

constexpr Subcommand kSubcommands[] = {
    {"invoke", "invoke NAME [ARGS_JSON]",
     "Run one command. The answer goes to stdout as one JSON line (exit 0); a rejection goes there as "
     "a JSON string (exit 1). Events sent meanwhile go to stderr, one JSON line each.",
     run_invoke},
    {"session", "session",
     "Read commands from stdin, one per line: NAME [ARGS_JSON]. A line starting with & runs without "
     "waiting for its answer. Answers and events go to stdout as JSON lines.",
     run_session},
    {"sign-in", "sign-in",
     "Sign this computer in: shows a code and the address where you confirm it (opened in your "
     "browser when there is a desktop), then waits for your answer. Ctrl+C cancels.",
     run_sign_in},
    {"sign-out", "sign-out", "Sign this computer out and forget its session.", run_sign_out},
    {"whoami", "whoami", "Print the signed-in account's e-mail address (exit 1 when not signed in).",
     run_whoami},
    {"sync", "sync [--stall-after SECONDS]",
     "Sync the library into the sync folder now: live progress, then a summary, one line per file "
     "that failed and one per file of yours moved aside to make room for a sound. Exit 1 when the sync "
     "fails or any file does. A download that receives nothing for SECONDS (60 unless given), or less "
     "than 1 KiB a second over that long, fails as stalled.",
     run_sync},
    {"verify", "verify",
     "Check every synced file against its recorded hash and fetch again those that are missing or "
     "differ, with a progress bar. Ctrl+C stops. Exit 1 when the check fails or a file cannot be "
     "repaired.",
     run_verify},
    {"plugins", "plugins",
     "List the service's plug-ins in your library: the version installed here and the one on offer for "
     "this platform.",
     run_plugins},
    {"install", "install SLUG",
     "Install or update one plug-in (its slug as `plugins` lists it), with a progress bar.", run_install},
    {"log", "log [--lines N] [--follow]",
     "Print where the log is kept, then its last N lines (20 unless given). With --follow, keep printing "
     "lines as they are written, until Ctrl+C.",
     run_log},
};

void print_help() {
  std::puts(
      "porvikctl - the Velmora Porvik core on the command line\n"
      "\n"
      "It starts the same core as the desktop program (your library index, settings and session), runs\n"
      "what you ask and exits. Set PORVIK_API_URL to talk to another service, such as the stand-in that\n"
      "scripts/run starts.\n"
      "\n"
      "Usage:");
  for (const auto& sub : kSubcommands) {
    std::printf("  porvikctl %s\n      %.*s\n", std::string(sub.usage).c_str(),
                static_cast<int>(sub.summary.size()), sub.summary.data());
  }
  std::puts(
      "\n"
      "Examples:\n"
      "  porvikctl invoke app_version\n"
      "  porvikctl invoke set_sync_folder '{\"folder\": \"/home/me/Sounds\"}'\n"
      "  printf 'sync_settings\\nlocal_files\\n' | porvikctl session\n"
      "\n"
      "Session output lines:\n"
      "  {\"id\":N,\"ok\":true,\"value\":V}     N is the command's input line number\n"
      "  {\"id\":N,\"ok\":false,\"error\":\"TEXT\"}\n"
      "  {\"event\":NAME,\"payload\":P}\n"
      "\n"
      "Exit status: 0 success, 1 the command failed, 2 wrong usage, 3 the core could not start.");
}

}  // namespace
}  // namespace porvik::cli

int main(int argc, char** argv) {
  using namespace porvik::cli;
  // On Windows `argv` is in the ANSI code page; the wide command line keeps every character.
  std::vector<std::string> args = porvik::platform::program_arguments(argc, argv);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    print_help();
    return args.empty() ? kExitUsage : kExitOk;
  }
  for (const auto& sub : kSubcommands) {
    if (args[0] == sub.name) {
      const int code = sub.run(std::span<const std::string>(args).subspan(1));
      porvik::stop_log(code);
      return code;
    }
  }
  std::fprintf(stderr, "porvikctl: unknown subcommand '%s' (see porvikctl --help)\n", args[0].c_str());
  return kExitUsage;
}

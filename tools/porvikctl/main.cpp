// porvikctl: the Velmora Porvik core on the command line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "commands.h"
#include "platform/process.h"

namespace porvik::cli {
namespace {

// One subcommand: its words for --help, and how CLI11 reads its arguments into `run`.
struct Subcommand {
  // Matched exactly against the first word, and given to CLI11 as the subcommand's name.
  std::string_view name;
  // Printed by the help and again, alone, when the words cannot be parsed.
  std::string_view usage;    // e.g. "invoke NAME [ARGS_JSON]"
  std::string_view summary;  // for --help
  // Registers the options on sub and sets run, before anything is parsed. It is a plain function
  // pointer, so the lambdas in the table capture nothing and the table can be constexpr.
  void (*define)(CLI::App& sub, std::function<int()>& run);
};

// The longest --stall-after accepted, 24 hours; the limit itself passes.
constexpr double kMostStallSeconds = 86'400;

// The single list behind both lookup and help: main finds the entry by name, and print_help prints
// the entries in this order. An entry must set run, since main calls it without a check.
constexpr Subcommand kSubcommands[] = {
    {"invoke", "invoke NAME [ARGS_JSON]",
     "Run one command. The answer goes to stdout as one JSON line (exit 0); a rejection goes there as "
     "a JSON string (exit 1). Events sent meanwhile go to stderr, one JSON line each.",
     [](CLI::App& sub, std::function<int()>& run) {
       // The values are filled in by app.parse, after this lambda has returned. Shared ownership
       // keeps them alive: CLI11 holds references to them, and run holds the pointers and reads
       // them when called.
       auto name = std::make_shared<std::string>();
       auto args = std::make_shared<std::optional<std::string>>();
       sub.add_option("NAME", *name)->required();
       // Left out, it stays nullopt, and run_invoke then sends an empty object.
       sub.add_option("ARGS_JSON", *args);
       run = [name, args] { return run_invoke(*name, *args); };
     }},
    {"session", "session",
     "Read commands from stdin, one per line: NAME [ARGS_JSON]. A line starting with & runs without "
     "waiting for its answer. Answers and events go to stdout as JSON lines.",
     [](CLI::App&, std::function<int()>& run) { run = run_session; }},
    {"sign-in", "sign-in",
     "Sign this computer in: shows a code and the address where you confirm it (opened in your "
     "browser when there is a desktop), then waits for your answer. Ctrl+C cancels.",
     [](CLI::App&, std::function<int()>& run) { run = run_sign_in; }},
    {"sign-out", "sign-out", "Sign this computer out and forget its session.",
     [](CLI::App&, std::function<int()>& run) { run = run_sign_out; }},
    {"whoami", "whoami", "Print the signed-in account's e-mail address (exit 1 when not signed in).",
     [](CLI::App&, std::function<int()>& run) { run = run_whoami; }},
    {"sync", "sync [--stall-after SECONDS] [--remove-departed]",
     "Sync the library into the sync folder now: live progress, then a summary, one line per file "
     "that failed and one per file of yours moved aside to make room for a sound. Exit 1 when the sync "
     "fails or any file does. A download that receives nothing for SECONDS (60 unless given), or less "
     "than 1 KiB a second over that long, fails as stalled. Files that do not fit on the disk are left "
     "out. When the service lists far fewer sounds than before, none is removed unless "
     "--remove-departed is given.",
     [](CLI::App& sub, std::function<int()>& run) {
       // Without the option it stays nullopt, which run_sync gets as it is. Both checks below must
       // pass: Range alone would let 0 through, and PositiveNumber alone has no upper limit. So 0
       // and 86401 are refused, while 0.5 and 86400 are accepted.
       auto stall = std::make_shared<std::optional<double>>();
       auto remove = std::make_shared<bool>(false);
       sub.add_option("--stall-after", *stall)
           ->check(CLI::PositiveNumber)
           ->check(CLI::Range(0.0, kMostStallSeconds));
       sub.add_flag("--remove-departed", *remove);
       run = [stall, remove] { return run_sync(*stall, *remove); };
     }},
    {"verify", "verify",
     "Check every synced file against its recorded hash and fetch again those that are missing or "
     "differ, with a progress bar. Ctrl+C stops. Exit 1 when the check fails or a file cannot be "
     "repaired.",
     [](CLI::App&, std::function<int()>& run) { run = run_verify; }},
    {"packs", "packs",
     "List the packs of the library: whether this computer keeps each, its files and size, and what "
     "of it is here.",
     [](CLI::App&, std::function<int()>& run) { run = run_packs; }},
    {"keep", "keep PACK on|off",
     "Keep a pack on this computer or not. Off removes its synced files at once (or at the next sync "
     "when one is running) and the sync skips it; on fetches it at the next sync.",
     [](CLI::App& sub, std::function<int()>& run) {
       auto pack = std::make_shared<std::string>();
       auto state = std::make_shared<std::string>();
       sub.add_option("PACK", *pack)->required();
       // Only these two words pass, so in run anything that is not on must be off; ON or yes ends
       // in the usage line.
       sub.add_option("STATE", *state)->required()->check(CLI::IsMember({"on", "off"}));
       run = [pack, state] { return run_keep(*pack, *state == "on"); };
     }},
    {"move", "move FOLDER",
     "Move the synced library to FOLDER, which becomes the sync folder: renamed on the same disk, "
     "else copied, checked and deleted. Nothing is downloaded again. Ctrl+C stops; the next move or "
     "sync carries on.",
     [](CLI::App& sub, std::function<int()>& run) {
       // The folder goes on as typed: whether it exists or can be used is not checked here.
       auto folder = std::make_shared<std::string>();
       sub.add_option("FOLDER", *folder)->required();
       run = [folder] { return run_move(*folder); };
     }},
    {"plugins", "plugins",
     "List the service's plug-ins in your library: the version installed here and the one on offer for "
     "this platform.",
     [](CLI::App&, std::function<int()>& run) { run = run_plugins; }},
    {"install", "install SLUG",
     "Install or update one plug-in (its slug as `plugins` lists it), with a progress bar.",
     [](CLI::App& sub, std::function<int()>& run) {
       auto slug = std::make_shared<std::string>();
       sub.add_option("SLUG", *slug)->required();
       run = [slug] { return run_install(*slug); };
     }},
    {"match", "match SAMPLE_ID [--bpm BPM] [--key KEY]",
     "Render a synced sound matched to a project's tempo and key (the project setup's unless given), "
     "as the desktop program previews and drags it with Match on, and print the copy's path (the "
     "sound's own file when nothing applies).",
     [](CLI::App& sub, std::function<int()>& run) {
       auto sample = std::make_shared<std::string>();
       // Each option stays nullopt on its own, so a given tempo can be combined with the project's
       // key.
       auto bpm = std::make_shared<std::optional<double>>();
       auto key = std::make_shared<std::optional<std::string>>();
       sub.add_option("SAMPLE_ID", *sample)->required();
       sub.add_option("--bpm", *bpm);
       sub.add_option("--key", *key);
       run = [sample, bpm, key] { return run_match(*sample, *bpm, *key); };
     }},
    {"log", "log [--lines N] [--follow]",
     "Print where the log is kept, then its last N lines (20 unless given). With --follow, keep printing "
     "lines as they are written, until Ctrl+C.",
     [](CLI::App& sub, std::function<int()>& run) {
       // The default holds when --lines is absent, because CLI11 writes to the target only for
       // options it was given.
       auto lines = std::make_shared<std::size_t>(kDefaultLogLines);
       auto follow = std::make_shared<bool>(false);
       sub.add_option("--lines", *lines);
       sub.add_flag("--follow", *follow);
       run = [lines, follow] { return run_log(*lines, *follow); };
     }},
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
  // A string_view need not end in a null character: usage is copied to a string for %s, and the
  // summary is printed by length.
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

// Picks the subcommand by its first word, lets its define describe the arguments to CLI11, parses,
// and then runs what define left in run. Wrong words end with status 2 before a core is started.
int main(int argc, char** argv) {
  using namespace porvik::cli;
  // On Windows `argv` is in the ANSI code page; the wide command line keeps every character.
  std::vector<std::string> args = porvik::platform::program_arguments(argc, argv);
  // Help that was asked for is a success; no words at all print the same text but count as wrong
  // usage.
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    print_help();
    return args.empty() ? kExitUsage : kExitOk;
  }
  // Compares the name field of each entry; a prefix or another case does not match.
  const auto* chosen = std::ranges::find(kSubcommands, args[0], &Subcommand::name);
  if (chosen == std::end(kSubcommands)) {
    std::fprintf(stderr, "porvikctl: unknown subcommand '%s' (see porvikctl --help)\n", args[0].c_str());
    return kExitUsage;
  }
  // CLI11 reads the chosen subcommand's words; the help above is porvikctl's own.
  CLI::App app("porvikctl");
  // Called without a name, this removes CLI11's own help option, as the same call on the
  // subcommand does below. So porvikctl sync --help is an unknown option and prints the usage line
  // with status 2.
  app.set_help_flag();
  app.require_subcommand(1, 1);
  std::function<int()> run;
  CLI::App* sub = app.add_subcommand(std::string(chosen->name));
  sub->set_help_flag();
  // Must come before the parse, which knows only the options registered by then.
  chosen->define(*sub, run);
  // The subcommand's name stays among the words: keep drums on becomes on, drums, keep, and CLI11
  // takes from the back.
  std::vector<std::string> words(args.rbegin(), args.rend());  // CLI11 takes them last first
  try {
    app.parse(words);
  } catch (const CLI::ParseError&) {
    std::fprintf(stderr, "usage: porvikctl %.*s\n", static_cast<int>(chosen->usage.size()),
                 chosen->usage.data());
    return kExitUsage;
  }
  // The parse only stored values; the subcommand's work starts here.
  const int code = run();
  // Closed after the command has returned, with the status the process is about to exit with.
  porvik::stop_log(code);
  return code;
}

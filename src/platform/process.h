#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace porvik::platform {

// A program on the disk: its executable and the folder holding it and its files.
struct InstallTarget {
  std::filesystem::path executable;
  std::filesystem::path program_folder() const { return executable.parent_path(); }
};

// The running program as it was on the first call. Installing moves folders around under the running
// process, so the answer is fixed early (the update task asks at start-up) and never asked again.
const InstallTarget& running_program();

struct ProcessOutcome {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Starts `program` with `args` (no console window on Windows), empty standard input, both outputs
// read to their end while it runs; waits for it. The error is the system's description of why it
// could not be started or waited for.
[[nodiscard]] std::expected<ProcessOutcome, std::string> run_captured(const std::filesystem::path& program,
                                                                      const std::vector<std::string>& args);

// Starts `program` with `args` on its own, in a session of its own on Linux, inheriting only the
// standard input and outputs (none of this process's other files, sockets or handles), and returns
// without waiting. The error is the system's description of why it could not be started.
[[nodiscard]] std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                              const std::vector<std::string>& args);

// The arguments this program was started with, after the program's own name, exactly as given: the
// raw bytes on Linux, the UTF-8 form of the wide command line on Windows (`argv` there is in the
// ANSI code page and may have lost characters).
std::vector<std::string> program_arguments(int argc, char** argv);

// An environment variable's value, nullopt when it is not set. Linux: its bytes as they are (the caller
// decides whether they are text). Windows: the wide value as UTF-8, nullopt also when it is not valid
// UTF-16 (an unpaired surrogate).
std::optional<std::string> environment_variable(const char* name);

// Whether the standard output is a terminal (a console on Windows), where a progress bar may redraw itself.
bool standard_output_is_terminal();

// Asks the desktop to open `address` in the user's browser, without waiting and quietly: nothing happens
// when there is no desktop (no display on Linux) or no program for it.
void open_in_browser(const std::string& address);

// The user's temporary folder and this process's identifier.
std::filesystem::path temp_folder();
unsigned long process_id();

}  // namespace porvik::platform

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace porvik::platform {

struct ProcessOutcome {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// Starts `program` with `args` (no console window on Windows), empty standard input, both outputs
// read to their end while it runs; waits for it. The error is the system's description of why it
// could not be started or waited for.
std::expected<ProcessOutcome, std::string> run_captured(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args);

// The user's temporary folder and this process's identifier.
std::filesystem::path temp_folder();
unsigned long process_id();

}  // namespace porvik::platform

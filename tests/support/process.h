#pragma once

#include <optional>
#include <string>
#include <vector>

namespace porvik::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs a program to its end with the given arguments, environment (nullopt: the current one) and
// standard input, capturing both outputs.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::optional<std::vector<std::string>>& env = std::nullopt,
                          const std::string& input = "");

// Splits output into lines without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace porvik::test

#pragma once

// Child processes for the benchmarks: timed runs with their peak memory, and a background server
// whose first output line is its address.

#include <sys/types.h>

#include <string>
#include <vector>

namespace porvik::bench {

struct RunStats {
  int exit_code = -1;      // -1 when killed by a signal or not started
  double seconds = 0;      // wall time
  double cpu_seconds = 0;  // user and system time of the child
  long max_rss_kib = 0;    // peak resident memory of the child
};

// Runs `argv` to its end with standard output to `out_path` and standard error to `err_path`.
RunStats run_timed(const std::vector<std::string>& argv, const std::string& out_path = "/dev/null",
                   const std::string& err_path = "/dev/null");

// A program running beside the benchmark until this object goes away.
class Background {
 public:
  // Starts `argv` and waits for the first line it prints (empty when it ends first).
  explicit Background(const std::vector<std::string>& argv);
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background();

  const std::string& first_line() const { return first_line_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string first_line_;
};

// Whether `program` can be found on PATH.
bool on_path(const std::string& program);

}  // namespace porvik::bench

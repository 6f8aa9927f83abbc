/*
 * Starts child processes with posix_spawnp and gathers what they leave behind. run_timed blocks
 * until the child ends and takes its CPU time and peak memory from wait4, while Background keeps a
 * child alive from constructor to destructor, with its standard output on a pipe. Both build their
 * argument arrays with c_args and pass on the current environment, so a variable set with setenv
 * beforehand reaches the child. on_path only probes folders and starts nothing.
 */
#include "bench_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

namespace porvik::bench {

namespace {

// The pointers borrow the strings of `argv`, which must outlive the result unchanged; the closing
// null ends the list for posix_spawnp.
std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

RunStats run_timed(const std::vector<std::string>& argv, const std::string& out_path,
                   const std::string& err_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto args = c_args(argv);
  RunStats stats;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return stats;
  int status = 0;
  rusage usage{};
  // A signal can interrupt wait4 before the child has ended, so a failed call is repeated.
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stats.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  stats.max_rss_kib = usage.ru_maxrss;
  stats.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return stats;
}

Background::Background(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto args = c_args(argv);
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, the read below would never see end of file from a child
  // that ends without printing a newline.
  close(fds[1]);
  out_fd_ = fds[0];
  char c = 0;
  while (read(out_fd_, &c, 1) == 1 && c != '\n') first_line_ += c;
}

Background::~Background() {
  if (pid_ > 0) {
    // The pipe is closed only after the child is reaped, so output written during its shutdown
    // raises no SIGPIPE.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs(path);
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // Without a further colon, find gives npos and min cuts it to the size: "/bin:/usr" yields 0
    // to 4, then 5 to 9, and start = 10 ends the loop.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace porvik::bench

/*
 * Starts other programs with posix_spawn and answers questions about this process and its
 * environment. run_captured waits for its child and collects both output streams; start_detached
 * and open_in_browser return once the child is started. Arguments go to the child as an array,
 * without a shell in between, so spaces and quotes in them need no escaping.
 */
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"

extern char** environ;

namespace porvik::platform {

namespace {

std::string errno_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// The program's name followed by its arguments, as the null-terminated array posix_spawn takes.
class ArgumentVector {
 public:
  ArgumentVector(const std::filesystem::path& program, const std::vector<std::string>& args)
      : strings_{program.string()} {
    strings_.insert(strings_.end(), args.begin(), args.end());
    // Pointers are taken only after the last string is in: growing the vector could move the
    // strings and leave earlier pointers dangling. Copying is deleted because a copy would still
    // point into the original.
    for (auto& a : strings_) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
  }
  ArgumentVector(const ArgumentVector&) = delete;
  char* const* pointers() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

}  // namespace

std::expected<ProcessOutcome, std::string> run_captured(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps a child started elsewhere at the same time from inheriting a write end,
  // which would hold the pipe open after our child has ended.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return std::unexpected(errno_text(e));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that asks for input reads end of file at once instead of waiting on our standard
  // input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Actions run in the order added, so this must follow the dup2 calls: the pipe ends have become
  // 1 and 2 by then, and the rest can go.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  ArgumentVector argv(program, args);

  pid_t pid = 0;
  // posix_spawn returns its error code and does not report it through errno.
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.pointers(), environ);
  // Our write ends are closed next, before any reading. While the parent held one, the pipe would
  // never reach end of file and the loop below would never finish.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return std::unexpected(errno_text(rc));
  }

  ProcessOutcome outcome;
  // Both pipes are watched together. Reading one to its end first could hang, with the child
  // blocked on the other pipe once it is full.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  char buffer[16384];
  int open_count = 2;
  while (open_count > 0) {
    // No time limit: the call lasts as long as the child, or anything that inherited its output,
    // keeps a pipe open.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so a finished pipe drops out while the other goes on.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }

  int status = 0;
  // Also reaps the child, which would otherwise stay behind as a zombie.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno_text(errno));
  }
  if (WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child ended by signal 9 gives 137.
    outcome.exit_code = 128 + WTERMSIG(status);  // the shell's convention for a killed process
  }
  return outcome;
}

std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors opened without close-on-exec by libraries (the web engine's sockets among them) must not
  // outlive this process in the new one.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own detaches the new program from our terminal, so closing that terminal does
  // not send it a hang-up.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  ArgumentVector argv(program, args);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.pointers(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(errno_text(rc));
  return {};
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

bool standard_output_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

void open_in_browser(const std::string& address) {
  // Without a display there is nowhere to show a page, so the call quietly does nothing.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"xdg-open", address.c_str(), nullptr};
  pid_t pid = 0;
  // The browser outlives us; xdg-open itself returns at once and is reaped by init if we exit first.
  (void)::posix_spawnp(&pid, "xdg-open", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
}

// A variable set to nothing gives an empty string; only an unset one gives nullopt.
std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::filesystem::path temp_folder() {
  if (const char* t = std::getenv("TMPDIR"); t && *t == '/') return t;
  return "/tmp";
}

unsigned long process_id() {
  return static_cast<unsigned long>(::getpid());
}

const InstallTarget& running_program() {
  // Read once, at the first call, so a file moved or replaced later does not change the answer. A
  // failed read leaves the path empty.
  static const InstallTarget target = [] {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return InstallTarget{ec ? std::filesystem::path() : exe};
  }();
  return target;
}

}  // namespace porvik::platform

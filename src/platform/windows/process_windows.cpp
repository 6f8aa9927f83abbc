// Child processes with captured output and no console window.
#include <windows.h>
#include <shellapi.h>

#include <thread>

#include "platform/process.h"
#include "platform/utf16.h"
#include "platform/windows/wide.h"
#include "platform/windows_command_line.h"

namespace porvik::platform {

namespace {

// ReadFile fails once the last write handle of the pipe is closed, and that ends the loop. Any
// other read error ends it too, keeping what came before.
void drain(HANDLE pipe, std::string& into) {
  char buffer[16384];
  DWORD n = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}

}  // namespace

std::expected<ProcessOutcome, std::string> run_captured(const std::filesystem::path& program,
                                                        const std::vector<std::string>& args) {
  // The pipes start with both ends inheritable; the read ends are then taken out, so the child
  // gets only the write ends.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!::CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !::CreatePipe(&err_read, &err_write, &inherit, 0)) {
    return std::unexpected(win32_error_text(::GetLastError()));
  }
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;

  std::wstring command = wide(windows_command_line(
      program.u8string().empty() ? ""
                                 : std::string(reinterpret_cast<const char*>(program.u8string().c_str())),
      args));
  PROCESS_INFORMATION info{};
  // Without an application name the system finds the program from the first word of the command
  // line, which has to be a writable buffer. Inheritance must be TRUE for the handles in startup
  // to work in the child.
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &info);
  // Saved before the CloseHandle calls, which may replace the last error. This process's write
  // ends must be closed before draining: while one is open, its pipe never reports an end and
  // drain would not return.
  const DWORD start_error = started ? 0 : ::GetLastError();
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (null_in != INVALID_HANDLE_VALUE) ::CloseHandle(null_in);
  if (!started) {
    ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    return std::unexpected(win32_error_text(start_error));
  }

  ProcessOutcome outcome;
  // Both pipes are read at once: a child that fills the error pipe blocks until it is read, and
  // would never finish its output if the two were read in turn. The join must come before outcome
  // is returned, since the thread writes into it.
  std::thread err_reader([&] { drain(err_read, outcome.err); });
  drain(out_read, outcome.out);
  err_reader.join();
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);

  DWORD code = 0;
  // The exit code is final only after the process has ended, hence the wait first.
  const bool waited = ::WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                      ::GetExitCodeProcess(info.hProcess, &code);
  const DWORD wait_error = waited ? 0 : ::GetLastError();
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  if (!waited) return std::unexpected(win32_error_text(wait_error));
  outcome.exit_code = static_cast<int>(code);
  return outcome;
}

// Reports only whether the start succeeded; closing both handles leaves the program running. The
// path is also the application name, so unlike in run_captured the search path is not used.
std::expected<void, std::string> start_detached(const std::filesystem::path& program,
                                                const std::vector<std::string>& args) {
  const auto program_utf8 = program.u8string();
  std::wstring command = wide(windows_command_line(
      std::string(reinterpret_cast<const char*>(program_utf8.c_str()), program_utf8.size()), args));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // No handle of this process is inherited.
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    return std::unexpected(win32_error_text(::GetLastError()));
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return {};
}

std::vector<std::string> program_arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  // The system's UTF-16 command line keeps characters that the narrow argv may lose in the
  // process's code page.
  LPWSTR* list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!list) return args;
  for (int i = 1; i < count; ++i) {
    args.push_back(narrow(list[i]));
  }
  ::LocalFree(list);
  return args;
}

bool standard_output_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void open_in_browser(const std::string& address) {
  // The shell's own handler for the address; its failure (no browser) is not ours to report.
  (void)::ShellExecuteW(nullptr, L"open", wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = wide(name);
  // The size asked for includes the terminating zero; the value may change between the two calls.
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n =
        ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // Zero is returned for a missing and for an empty variable; only the last error, cleared
    // before the call, tells them apart.
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // For a value of 100 units the first call returns 101, the size needed; the second, with 101,
    // returns 100 and the value is cut to that.
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);
  }
  return utf16_to_utf8_strict(
      std::u16string_view(reinterpret_cast<const char16_t*>(value.data()), value.size()));
}

std::filesystem::path temp_folder() {
  using GetTempPath2Fn = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Looked up at run time because older Windows lacks this function; GetTempPathW then takes its
  // place.
  auto temp2 = reinterpret_cast<GetTempPath2Fn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  // A too-small buffer is answered with the size needed (not the length written): grow and ask again.
  std::wstring buffer(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD n = temp2 ? temp2(size, buffer.data()) : ::GetTempPathW(size, buffer.data());
    if (n == 0) return {};
    if (n < size) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(n);
  }
}

unsigned long process_id() {
  return ::GetCurrentProcessId();
}

const InstallTarget& running_program() {
  // Worked out on the first call and kept for the program's life, including the empty target a
  // failure gives.
  static const InstallTarget target = [] {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
      const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return InstallTarget{};
      // A path that doesn't fit is cut short and n equals the buffer size, so only a smaller n
      // proves it whole.
      if (n < path.size()) {
        path.resize(n);
        return InstallTarget{std::filesystem::path(path)};
      }
      path.resize(path.size() * 2);
    }
  }();
  return target;
}

}  // namespace porvik::platform

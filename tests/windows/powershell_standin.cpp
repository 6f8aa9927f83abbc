// Stands in for Windows PowerShell (Wine has none) at its place in the system folder: checks that it was
// given exactly the six arguments that run a plug-in installer elevated, that the installer is there and
// held so that no one can write it, then does what the stand-in service's installer would do (the
// uninstall entry in the 64-bit view, with no version when the installer is a real program) and ends with 0.
// The arguments go, one a line and "end" last, into the file named by PORVIK_POWERSHELL_RECORD. Any check
// that fails ends it with 3 and says why.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/windows/wide.h"

namespace {

constexpr std::string_view kHead = "$p = Start-Process -FilePath '";
constexpr std::string_view kTail =
    "' -ArgumentList '/VERYSILENT','/SUPPRESSMSGBOXES','/NORESTART' -Verb RunAs -Wait -PassThru; exit "
    "$p.ExitCode";

int refuse(const std::string& why) {
  std::fprintf(stderr, "powershell stand-in: %s\n", why.c_str());
  return 3;
}

// The text of a PowerShell single-quoted string: a doubled apostrophe is one.
std::string unquoted(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '\'' && i + 1 < text.size() && text[i + 1] == '\'') ++i;
  }
  return out;
}

bool set_string(HKEY key, const wchar_t* name, const std::wstring& value) {
  return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

int wmain() {
  using namespace porvik;
  const auto args = platform::program_arguments(0, nullptr);
  if (const auto record = platform::environment_variable("PORVIK_POWERSHELL_RECORD")) {
    std::string text;
    for (const auto& a : args) text += a + "\n";
    if (!write_file_atomic(platform::wide(*record), text + "end\n")) return refuse("cannot write the record");
  }
  const std::vector<std::string> fixed{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                       "-Command"};
  if (args.size() != 6 || !std::equal(fixed.begin(), fixed.end(), args.begin())) {
    return refuse("not the six arguments of an installation");
  }
  const std::string& script = args[5];
  if (!script.starts_with(kHead) || !script.ends_with(kTail)) return refuse("not the installation script");
  const std::string installer =
      unquoted(std::string_view(script).substr(kHead.size(), script.size() - kHead.size() - kTail.size()));
  const std::wstring path = platform::wide(installer);

  // Held by the program for reading only: reading is shared, writing is not.
  HANDLE reader =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (reader == INVALID_HANDLE_VALUE) return refuse("the installer cannot be read: " + installer);
  HANDLE writer =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (writer != INVALID_HANDLE_VALUE) {
    ::CloseHandle(writer);
    ::CloseHandle(reader);
    return refuse("the installer could be opened for writing");
  }
  // The stand-in service's installer begins "#!/bin/sh\n# <Title> <version> installer (Velmora stand-in)";
  // a real program in its place (an Authenticode-signed one) names neither, and its entry has no version.
  char head[512] = {};
  DWORD n = 0;
  ::ReadFile(reader, head, sizeof head - 1, &n, nullptr);
  ::CloseHandle(reader);
  std::string first(head, n);
  std::string title = "Velmora plug-in", version;
  if (first.starts_with("#!/bin/sh\n")) {
    const auto line = first.find("\n# ");
    const auto end = first.find(" installer (", line);
    if (line == std::string::npos || end == std::string::npos) return refuse("not a stand-in installer");
    const std::string title_version = first.substr(line + 3, end - line - 3);
    const auto space = title_version.rfind(' ');
    title = title_version.substr(0, space);
    version = title_version.substr(space + 1);
  } else if (!first.starts_with("MZ")) {
    return refuse("neither a stand-in installer nor a program");
  }
  // velmora-<slug>-<pid>.exe
  const std::string name = platform::narrow(std::filesystem::path(path).filename().wstring());
  const auto dash = name.rfind('-');
  if (!name.starts_with("velmora-") || dash == std::string::npos || dash < 8)
    return refuse("unexpected name " + name);
  const std::string slug = name.substr(8, dash - 8);

  const std::wstring key_path = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\com.velmora." +
                                platform::wide(slug) + L"_is1";
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return refuse("cannot write the uninstall entry");
  }
  const bool written = set_string(key, L"DisplayVersion", platform::wide(version)) &&
                       set_string(key, L"DisplayName", platform::wide(title));
  ::RegCloseKey(key);
  return written ? 0 : refuse("cannot write the uninstall entry's values");
}

// Prints each command-line argument as the C runtime parses it, one a line in UTF-8, so tests can
// check that a command line built as text arrives as the arguments meant.
// "--platform-to FILE ...": writes the arguments as platform::program_arguments reads them instead, one
// a line and "end" last, into FILE (for a detached start, which has no outputs to read).
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/process.h"

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring(argv[1]) == L"--platform-to") {
    std::string text;
    for (const auto& arg : porvik::platform::program_arguments(0, nullptr)) text += arg + "\n";
    return porvik::write_file_atomic(argv[2], text + "end\n") ? 0 : 1;
  }
  for (int i = 1; i < argc; ++i) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), size, nullptr, nullptr);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
  return argc - 1;
}

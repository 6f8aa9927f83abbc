// Stands in for the release's setup program: writes the arguments it was started with, one a line and
// "end" last, into the file that PORVIK_SETUP_RECORD names, and ends.
#include "platform/files.h"
#include "platform/process.h"
#include "platform/windows/wide.h"

int wmain() {
  using namespace porvik;
  const auto record = platform::environment_variable("PORVIK_SETUP_RECORD");
  if (!record) return 2;
  std::string text;
  for (const auto& arg : platform::program_arguments(0, nullptr)) text += arg + "\n";
  return write_file_atomic(platform::wide(*record), text + "end\n") ? 0 : 1;
}

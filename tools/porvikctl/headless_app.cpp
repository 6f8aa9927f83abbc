/*
 * Ends the process and writes whole lines; exit closes the log and flushes both streams itself,
 * because std::_Exit runs no destructors and need not flush.
 */
#include "headless_app.h"

#include <cstdio>
#include <cstdlib>

#include "app/startup.h"

namespace porvik::cli {

std::expected<void, std::string> HeadlessApp::restart() {
  exit(0);
  return {};
}

void HeadlessApp::exit(int code) {
  stop_log(code);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

void LineWriter::write(const std::string& line) {
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace porvik::cli

#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace spdlog::sinks {
class sink;
}

// What the program did, for the user and for support to read afterwards: one line per thing that
// happened, from any thread, never waiting for the disk. A line never carries a secret: a session
// token, a device code, a header, the query of a link (net::loggable_url keeps its host and path).
// Until a host starts the log, lines go nowhere.
namespace porvik::log {

enum class Level { Info, Warn, Error };

// True while a log is started.
bool enabled();
void write(Level level, std::string_view line);

template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled()) write(Level::Info, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled()) write(Level::Warn, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
  if (enabled()) write(Level::Error, fmt::format(format, std::forward<Args>(args)...));
}

// Sends every line from now on to `sink`, written by a thread of the log's own: a writer that falls
// behind loses the oldest lines rather than holding anyone up. `program` names the writer in each
// line (the program and porvikctl may share one file). Replaces a log already started.
void start(std::shared_ptr<spdlog::sinks::sink> sink, std::string_view program);

// Writes what is waiting and ends the log; lines go nowhere again. Before a process ends abruptly.
void stop();

}  // namespace porvik::log

#include "common/log.h"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/sink.h>

#include <mutex>

namespace porvik::log {

namespace {

// Lines waiting for the writer; past this many the oldest are dropped.
constexpr std::size_t kQueueLines = 8192;
// Time, the writer and its process, the level, the line.
constexpr auto kPattern = "%Y-%m-%d %H:%M:%S.%e %z %n[%P] %l: %v";

struct Log {
  std::mutex mutex;
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<spdlog::logger> logger;
};

Log& the_log() {
  static Log log;
  return log;
}

std::shared_ptr<spdlog::logger> current() {
  auto& log = the_log();
  std::lock_guard lock(log.mutex);
  return log.logger;
}

spdlog::level::level_enum level_of(Level level) {
  switch (level) {
    case Level::Info:
      return spdlog::level::info;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Error:
      return spdlog::level::err;
  }
  return spdlog::level::info;
}

}  // namespace

bool enabled() {
  return current() != nullptr;
}

void write(Level level, std::string_view line) {
  if (auto logger = current()) logger->log(level_of(level), line);
}

void start(std::shared_ptr<spdlog::sinks::sink> sink, std::string_view program) {
  stop();
  auto pool = std::make_shared<spdlog::details::thread_pool>(kQueueLines, 1);
  auto logger = std::make_shared<spdlog::async_logger>(std::string(program), std::move(sink), pool,
                                                       spdlog::async_overflow_policy::overrun_oldest);
  logger->set_pattern(kPattern);
  // A sink that fails reports to spdlog's handler, which would print to stderr on every line: a log
  // that cannot be written is given up quietly instead, as one that cannot be opened is.
  logger->set_error_handler([](const std::string&) {});
  auto& log = the_log();
  std::lock_guard lock(log.mutex);
  log.pool = std::move(pool);
  log.logger = std::move(logger);
}

void stop() {
  std::shared_ptr<spdlog::details::thread_pool> pool;
  decltype(the_log().logger) logger;
  {
    auto& log = the_log();
    std::lock_guard lock(log.mutex);
    logger = std::move(log.logger);
    pool = std::move(log.pool);
  }
  // The pool's thread writes every line queued before it is told to end, then is joined; only then do
  // the logger and its file go, once that thread can no longer touch them.
  pool.reset();
  logger.reset();
}

}  // namespace porvik::log

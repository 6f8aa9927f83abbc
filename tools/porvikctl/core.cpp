/*
 * Starts the core without a window and turns the dispatcher's callback replies into plain blocking
 * calls. Core::start opens the log and runs start-up, then invoke hands a command to the
 * dispatcher. call and call_stoppable put a promise behind invoke and wait for its future, and
 * call_value unpacks call's answer. call_stoppable also shares one process-wide stop flag with its
 * signal handlers.
 */
#include "core.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>

#include "app/startup.h"
#include "common/log.h"

namespace porvik::cli {

std::expected<std::unique_ptr<Core>, std::string> Core::start(HeadlessApp::EventSink sink) {
  std::unique_ptr<Core> core(new Core(std::move(sink)));
  // The log starts first, so a failed start-up can be recorded in it.
  start_log(core->app_, "porvikctl");
  if (auto started = run_startup(core->app_, core->state_); !started) {
    auto text = setup_failure_text(started.error());
    log::error("{}", text);
    return std::unexpected(std::move(text));
  }
  return core;
}

void Core::invoke(const std::string& name, Json args, Reply reply, const TextSink* output) {
  auto shared = std::make_shared<Reply>(std::move(reply));
  // dispatch answers false for an unknown name; replying here keeps call from waiting forever on
  // its future.
  if (!dispatcher_.dispatch(
          name, std::move(args), [shared](CommandResult r) { (*shared)(std::move(r)); }, output)) {
    (*shared)(std::unexpected(command_not_found_text(name)));
  }
}

CommandResult Core::call(const std::string& name, Json args, const TextSink* output) {
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto answer = promise->get_future();
  invoke(name, std::move(args), [promise](CommandResult r) { promise->set_value(std::move(r)); }, output);
  return answer.get();
}

namespace {

std::atomic<bool> g_stop_asked{false};

void on_stop_signal(int) {
  g_stop_asked = true;
}

}  // namespace

CommandResult Core::call_stoppable(const std::string& name, Json args, const std::string& cancel) {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto answer = promise->get_future();
  invoke(name, std::move(args), [promise](CommandResult r) { promise->set_value(std::move(r)); });
  bool cancelled = false;
  // A signal handler may do little more than set a flag, so the wait wakes every 100 ms to look at
  // it.
  while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (g_stop_asked && !cancelled) {
      cancelled = true;
      (void)call(cancel);
    }
  }
  return answer.get();
}

std::expected<Json, std::string> Core::call_value(const std::string& name, Json args) {
  auto result = call(name, std::move(args));
  if (!result) return std::unexpected(std::move(result.error()));
  return result->value();
}

}  // namespace porvik::cli

#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/commands.h"
#include "base/app_state.h"
#include "base/dispatcher.h"
#include "headless_app.h"

namespace porvik::cli {

// The core as porvikctl runs it: headless start-up, then commands through the same dispatcher the
// desktop shell uses.
class Core {
 public:
  // Runs the start-up routine; the error is the fatal report's text.
  [[nodiscard]] static std::expected<std::unique_ptr<Core>, std::string> start(HeadlessApp::EventSink sink);

  // Starts a command; `reply` runs once with its answer (on a worker thread for async commands).
  // `output` is offered to the command for its answer text (Invocation::output).
  void invoke(const std::string& name, Json args, Reply reply, const TextSink* output = nullptr);
  // Starts a command and waits for its answer.
  [[nodiscard]] CommandResult call(const std::string& name, Json args = Json::object(),
                                   const TextSink* output = nullptr);
  // Starts a long command and waits for its answer; Ctrl+C (or SIGTERM) meanwhile runs `cancel` once,
  // as the page's Stop does, and the command answers as it ends.
  [[nodiscard]] CommandResult call_stoppable(const std::string& name, Json args, const std::string& cancel);
  // The same, answering the value itself, for porvikctl's own commands that look into it.
  [[nodiscard]] std::expected<Json, std::string> call_value(const std::string& name,
                                                            Json args = Json::object());

  HeadlessApp& app() { return app_; }
  AppState& state() { return state_; }

 private:
  explicit Core(HeadlessApp::EventSink sink)
      : app_(std::move(sink)), dispatcher_(app_, state_, all_commands()) {}

  HeadlessApp app_;
  AppState state_;
  Dispatcher dispatcher_;
};

}  // namespace porvik::cli

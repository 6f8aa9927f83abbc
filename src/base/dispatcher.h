#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/json.h"

namespace porvik {

class AppHandle;
class AppState;

// Where a host that has an output of its own (porvikctl invoke) lets a large answer go as it is made.
using TextSink = std::function<void(std::string_view piece)>;

// A command's successful answer: a JSON value, or the compact text of one that a large answer writes
// straight from its rows (local_files over a whole library), which the hosts pass on as it is; or
// word that the command already wrote its text to the host's output.
class Answer {
 public:
  Answer(Json value) : value_(std::move(value)) {}  // a value is an answer
  static Answer compact_text(std::string text);
  static Answer written();

  // True when the text went to the host's output (Invocation::output) and there is nothing to send.
  bool was_written() const { return written_; }

  // The compact text the hosts send: to_compact of the value. The last use may take it.
  std::string text() const&;
  std::string text() &&;
  // The value; a text answer is parsed (for callers in this process and tests).
  Json value() const;
  // Two answers are the same when they read the same.
  bool operator==(const Answer& other) const { return text() == other.text(); }

 private:
  Json value_;
  std::optional<std::string> text_;
  bool written_ = false;
};

// What a command answers: an answer, or one human-readable error text.
using CommandResult = std::expected<Answer, std::string>;
using Reply = std::function<void(CommandResult)>;

// A handler's value or error as a command's answer; success without a value answers null.
template <typename T>
[[nodiscard]] CommandResult to_answer(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return Json(std::move(*result));
  }
}

// One invocation as a handler sees it: its arguments, the host and the state records.
class Invocation {
 public:
  Invocation(std::string_view command, Json args, AppHandle& app, AppState& state,
             const TextSink* output = nullptr)
      : command_(command), args_(std::move(args)), app_(app), state_(state), output_(output) {}

  // The JSON argument `key` as a string, or the dispatcher's rejection text.
  [[nodiscard]] std::expected<std::string, std::string> string_arg(std::string_view key) const;
  // The JSON argument `key` as a boolean, or the same rejection text.
  [[nodiscard]] std::expected<bool, std::string> bool_arg(std::string_view key) const;
  // The same, or `absent` when the arguments do not have `key` (or it is null).
  [[nodiscard]] std::expected<bool, std::string> bool_arg_or(std::string_view key, bool absent) const;
  // The JSON argument `key` as a string, nothing when the arguments do not have it (or it is null), or
  // the same rejection text.
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_string_arg(
      std::string_view key) const;
  // The JSON argument `key` as a number, or the same rejection text.
  [[nodiscard]] std::expected<double, std::string> number_arg(std::string_view key) const;
  // The JSON argument `key` as an array (a copy), or the same rejection text.
  [[nodiscard]] std::expected<Json, std::string> array_arg(std::string_view key) const;

  AppHandle& app() const { return app_; }
  AppState& state() const { return state_; }
  // The host's output for a sync command's answer text, or null: a command may write its text there in
  // pieces and answer Answer::written(). After a failure part of it may have been written.
  const TextSink* output() const { return output_; }

 private:
  [[nodiscard]] std::expected<const Json*, std::string> arg(std::string_view key,
                                                            bool (Json::*is_kind)() const noexcept,
                                                            std::string_view kind) const;

  std::string_view command_;
  Json args_;
  AppHandle& app_;
  AppState& state_;
  const TextSink* output_;
};

// Sync commands run on the thread that dispatches them (the event loop); async ones run as a task on
// the runtime and answer when it ends.
enum class CommandKind { Sync, Async };

struct Command {
  std::string_view name;
  CommandKind kind;
  std::function<CommandResult(const Invocation&)> run;
};

// The table of built commands; each module adds its own.
class CommandTable {
 public:
  void add(Command command);
  const Command* find(std::string_view name) const;
  std::vector<std::string_view> names() const;

 private:
  std::vector<Command> commands_;
};

std::string command_not_found_text(std::string_view name);

// Turns invocations into handler calls. Answers false for an unknown name, leaving the rejection
// (command_not_found_text) to the host; a known name is answered exactly once through `reply`.
class Dispatcher {
 public:
  Dispatcher(AppHandle& app, AppState& state, CommandTable table)
      : app_(app), state_(state), table_(std::move(table)) {}

  // `output`, when given, is offered to a sync command (Invocation::output); it must outlive the call.
  bool dispatch(std::string_view name, Json args, Reply reply, const TextSink* output = nullptr);

 private:
  AppHandle& app_;
  AppState& state_;
  CommandTable table_;
};

}  // namespace porvik

/*
 * Looks a command up by name and runs its handler, at once on the calling thread or as a task on
 * the runtime, then logs an error and hands the result to `reply`. The handler draws its arguments
 * from an Invocation, whose typed getters share arg() and its rejection texts. An answer is held
 * as a JSON value or as finished text and converted when the other form is asked for. Tasks keep
 * pointers into the command table, so it has to stay unchanged while they run.
 */
#include "base/dispatcher.h"

#include <algorithm>
#include <memory>

#include "base/app_handle.h"
#include "base/runtime.h"
#include "common/log.h"

namespace porvik {

namespace {

// The decoder's own words for a value that is not of the `expected` kind ("a string", "a boolean").
std::string wrong_type(const Json& value, std::string_view expected) {
  const std::string tail = ", expected " + std::string(expected);
  switch (value.type()) {
    case Json::value_t::null:
      return "invalid type: null" + tail;
    case Json::value_t::boolean:
      return "invalid type: boolean `" + value.dump() + "`" + tail;
    case Json::value_t::string:
      // dump() quotes and escapes the string itself, so it gets no backticks.
      return "invalid type: string " + value.dump() + tail;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "invalid type: integer `" + value.dump() + "`" + tail;
    case Json::value_t::number_float:
      return "invalid type: floating point `" + value.dump() + "`" + tail;
    case Json::value_t::array:
      return "invalid type: sequence" + tail;
    case Json::value_t::object:
      return "invalid type: map" + tail;
    default:
      return "invalid type" + tail;
  }
}

}  // namespace

Answer Answer::compact_text(std::string text) {
  Answer answer{Json()};
  answer.text_ = std::move(text);
  return answer;
}

Answer Answer::written() {
  Answer answer{Json()};
  // value_ stays null, so text() here would still read as a null; was_written() has to be checked
  // before sending.
  answer.written_ = true;
  return answer;
}

std::string Answer::text() const& {
  return text_ ? *text_ : to_compact(value_);
}

std::string Answer::text() && {
  return text_ ? std::move(*text_) : to_compact(value_);
}

Json Answer::value() const {
  // Json::parse throws on malformed text, so compact_text() has to be given one whole JSON value.
  return text_ ? Json::parse(*text_) : value_;
}

// The pointer leads into args_ and lasts only as long as this Invocation. For a command `open`,
// {"path":5} asked for as a string gives "invalid args `path` for command `open`: invalid type:
// integer `5`, expected a string".
std::expected<const Json*, std::string> Invocation::arg(std::string_view key,
                                                        bool (Json::*is_kind)() const noexcept,
                                                        std::string_view kind) const {
  const std::string prefix =
      "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: ";
  // Arguments that are not an object, such as null or an array, count as lacking the key.
  const auto it = args_.is_object() ? args_.find(key) : args_.end();
  if (it == args_.end()) {
    return std::unexpected(prefix + "command " + std::string(command_) + " missing required key " +
                           std::string(key));
  }
  if (!((*it).*is_kind)()) return std::unexpected(prefix + wrong_type(*it, kind));
  return &*it;
}

std::expected<std::string, std::string> Invocation::string_arg(std::string_view key) const {
  auto value = arg(key, &Json::is_string, "a string");
  if (!value) return std::unexpected(value.error());
  return (*value)->get<std::string>();
}

std::expected<bool, std::string> Invocation::bool_arg(std::string_view key) const {
  auto value = arg(key, &Json::is_boolean, "a boolean");
  if (!value) return std::unexpected(value.error());
  return (*value)->get<bool>();
}

std::expected<bool, std::string> Invocation::bool_arg_or(std::string_view key, bool absent) const {
  const auto it = args_.is_object() ? args_.find(key) : args_.end();
  // Null counts as absent here, though bool_arg() rejects it; a value of another wrong kind is
  // still an error, not `absent`.
  if (it == args_.end() || it->is_null()) return absent;
  return bool_arg(key);
}

std::expected<std::optional<std::string>, std::string> Invocation::optional_string_arg(
    std::string_view key) const {
  const auto it = args_.is_object() ? args_.find(key) : args_.end();
  if (it == args_.end() || it->is_null()) return std::nullopt;
  return string_arg(key);
}

std::expected<double, std::string> Invocation::number_arg(std::string_view key) const {
  // is_number accepts integers too, so 3 comes out as 3.0.
  auto value = arg(key, &Json::is_number, "a number");
  if (!value) return std::unexpected(value.error());
  return (*value)->get<double>();
}

std::expected<Json, std::string> Invocation::array_arg(std::string_view key) const {
  auto value = arg(key, &Json::is_array, "an array");
  if (!value) return std::unexpected(value.error());
  return **value;
}

void CommandTable::add(Command command) {
  commands_.push_back(std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  // Exact, case-sensitive, byte-for-byte.
  auto it = std::ranges::find_if(commands_, [&](const Command& c) { return c.name == name; });
  // The pointer leads into commands_, so a later add() may leave it dangling. Of two equal names
  // the first added wins.
  return it == commands_.end() ? nullptr : &*it;
}

std::vector<std::string_view> CommandTable::names() const {
  std::vector<std::string_view> names;
  for (const auto& c : commands_) names.push_back(c.name);
  return names;
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

namespace {

// Every rejection is a text someone may read on screen or in a terminal: the log keeps it too.
void log_rejection(const Command& command, const CommandResult& result) {
  if (!result) log::warn("{}: {}", command.name, result.error());
}

}  // namespace

bool Dispatcher::dispatch(std::string_view name, Json args, Reply reply, const TextSink* output) {
  const Command* command = table_.find(name);
  if (!command) return false;

  if (command->kind == CommandKind::Sync) {
    Invocation invocation(command->name, std::move(args), app_, state_, output);
    CommandResult result = command->run(invocation);
    log_rejection(*command, result);
    reply(std::move(result));
    return true;
  }

  // The task holds `this` and a pointer into table_, so the dispatcher, host and state must
  // outlive it. It gets no output, because the caller's sink need only live until dispatch()
  // returns.
  app_.runtime().spawn(
      [this, command, args = std::move(args), reply = std::move(reply)](std::stop_token) mutable {
        Invocation invocation(command->name, std::move(args), app_, state_);
        CommandResult result = command->run(invocation);
        log_rejection(*command, result);
        reply(std::move(result));
      });
  return true;
}

}  // namespace porvik

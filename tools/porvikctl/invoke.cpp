// `porvikctl invoke` and `porvikctl session`: the dispatcher on the command line.
#include <condition_variable>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>

#include "commands.h"
#include "core.h"

namespace porvik::cli {

namespace {

Json event_line(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["event"] = event;
  line["payload"] = payload;
  return line;
}

// Commands take named arguments, so an array, number or string is refused even when it is valid
// JSON.
[[nodiscard]] std::expected<Json, std::string> parse_args(std::string_view text) {
  auto args = parse_json_strict(text);
  if (!args) return std::unexpected("ARGS_JSON is not valid JSON: " + args.error());
  if (!args->is_object()) return std::unexpected(std::string("ARGS_JSON must be a JSON object"));
  return args;
}

}  // namespace

int run_invoke(const std::string& name, const std::optional<std::string>& args_json) {
  Json call_args = Json::object();
  if (args_json) {
    auto parsed = parse_args(*args_json);
    if (!parsed) {
      std::fprintf(stderr, "porvikctl: %s\n", parsed.error().c_str());
      return kExitUsage;
    }
    call_args = std::move(*parsed);
  }

  // Declared before the core: the event sink refers to it, and locals are destroyed in reverse
  // order, so events during shutdown still find it.
  LineWriter events(stderr);
  auto core = Core::start([&](std::string_view event, const Json& payload) {
    events.write(to_compact(event_line(event, payload)));
  });
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return kExitStartup;
  }

  // A large answer goes to standard output as it is made rather than held whole first.
  bool streamed = false;
  // Stays valid for the whole command because call blocks until the answer is in.
  const TextSink to_stdout = [&](std::string_view piece) {
    streamed = true;
    std::fwrite(piece.data(), 1, piece.size(), stdout);
  };
  CommandResult result = (*core)->call(name, std::move(call_args), &to_stdout);
  LineWriter out(stdout);
  // The command wrote its answer through to_stdout already, so only the closing line break is
  // missing.
  if (result && result->was_written()) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return kExitOk;
  }
  if (result) {
    out.write(std::move(*result).text());
    return kExitOk;
  }
  if (streamed) std::fputc('\n', stdout);  // the error goes on a line of its own
  // Wrapped in Json, the error text comes out quoted and escaped, so it stays on one line.
  out.write(to_compact(Json(result.error())));
  return kExitFailed;
}

int run_session() {
  LineWriter out(stdout);
  auto core = Core::start([&](std::string_view event, const Json& payload) {
    out.write(to_compact(event_line(event, payload)));
  });
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return kExitStartup;
  }

  std::mutex mutex;
  std::condition_variable changed;
  int outstanding = 0;

  // Used from the reading loop and from reply callbacks on worker threads; LineWriter's lock keeps
  // their lines whole.
  auto answer = [&](long id, CommandResult result) {
    if (result) {
      // The answer's text goes in as it is: a large answer is never parsed again here.
      out.write("{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":" + std::move(*result).text() +
                "}");
      return;
    }
    Json line = Json::object();
    line["id"] = id;
    line["ok"] = false;
    line["error"] = result.error();
    out.write(to_compact(line));
  };

  std::string line;
  long id = 0;
  while (std::getline(std::cin, line)) {
    ++id;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // For the line &app_version {} the steps below drop the &, take the name up to the blank at
    // index 11 and parse {} as the arguments. Without a blank the name is the whole rest and the
    // arguments stay an empty object.
    const bool detached = line.starts_with('&');
    std::string_view rest(line);
    if (detached) rest.remove_prefix(1);
    const auto start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;  // a blank line is no command, but keeps its number
    rest.remove_prefix(start);
    const auto blank = rest.find_first_of(" \t");
    const std::string name(rest.substr(0, blank));
    Json call_args = Json::object();
    if (blank != std::string_view::npos) {
      const auto json_start = rest.find_first_not_of(" \t", blank);
      if (json_start != std::string_view::npos) {
        auto parsed = parse_args(rest.substr(json_start));
        if (!parsed) {
          // A bad line is answered under its own number and the session goes on.
          answer(id, std::unexpected(parsed.error()));
          continue;
        }
        call_args = std::move(*parsed);
      }
    }

    {
      // Counted before invoke, since the reply may run before invoke returns.
      std::lock_guard lock(mutex);
      ++outstanding;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    (*core)->invoke(name, std::move(call_args), [&, id, done](CommandResult result) {
      // Written before the count drops, so the last wait cannot end while an answer is unprinted.
      answer(id, std::move(result));
      {
        std::lock_guard lock(mutex);
        --outstanding;
      }
      changed.notify_all();
      done->set_value();
    });
    // Without & the next line is read only once this command has answered.
    if (!detached) finished.wait();
  }

  // End of input does not cut off detached commands: their answers are awaited.
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] { return outstanding == 0; });
  return kExitOk;
}

}  // namespace porvik::cli

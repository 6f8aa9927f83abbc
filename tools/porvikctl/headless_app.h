#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "base/app_handle.h"
#include "base/runtime.h"

namespace porvik::cli {

// The host porvikctl gives the core: no window, events handed to a sink, and no page to serve files
// to.
class HeadlessApp final : public AppHandle {
 public:
  using EventSink = std::function<void(std::string_view event, const Json& payload)>;

  explicit HeadlessApp(EventSink sink) : sink_(std::move(sink)) {}
  ~HeadlessApp() override { runtime_.shutdown(); }

  void emit(std::string_view event, const Json& payload) override { sink_(event, payload); }
  void serve_folder(const std::filesystem::path&) override {}
  void serve_also(const std::filesystem::path&) override {}
  // A command-line run has nothing to relaunch: restarting ends it successfully.
  [[nodiscard]] std::expected<void, std::string> restart() override;
  // A sign-in from the command line (a script, a test, a demo) leaves the user's login alone.
  bool asks_start_at_login() const override { return false; }
  void exit(int code) override;
  Runtime& runtime() override { return runtime_; }

 private:
  EventSink sink_;
  Runtime runtime_;
};

// Writes whole lines to a stream from any thread without interleaving.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}
  void write(const std::string& line);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

}  // namespace porvik::cli

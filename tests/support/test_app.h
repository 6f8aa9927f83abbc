#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/app_handle.h"
#include "base/runtime.h"
#include "menubar/file_grants.h"

namespace porvik::test {

// An AppHandle that records what the core asks of its host, and serves files as the shell does.
class TestApp : public AppHandle {
 public:
  struct Event {
    std::string name;
    Json payload;
  };

  ~TestApp() override { runtime_.shutdown(); }

  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  void serve_folder(const std::filesystem::path& folder) override {
    std::lock_guard lock(mutex_);
    grants_.push_back(folder);
    served_.grant_only(folder);
  }
  void serve_also(const std::filesystem::path& folder) override {
    std::lock_guard lock(mutex_);
    also_.push_back(folder);
    served_.grant_also(folder);
  }
  [[nodiscard]] std::expected<void, std::string> restart() override {
    ++restarts;
    if (restart_failure) return std::unexpected(*restart_failure);
    return {};
  }
  void exit(int code) override { exit_code = code; }
  std::filesystem::path login_program() override { return "/opt/Velmora Porvik/velmora-porvik"; }
  bool asks_start_at_login() const override { return asks; }
  Runtime& runtime() override { return runtime_; }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Every folder the core asked to serve, in order; only the last one is served.
  std::vector<std::filesystem::path> grants() {
    std::lock_guard lock(mutex_);
    return grants_;
  }
  // Every folder the core asked to serve as well.
  std::vector<std::filesystem::path> also_served() {
    std::lock_guard lock(mutex_);
    return also_;
  }
  // The local-file protocol's answer for a path, as the shell's would be.
  [[nodiscard]] std::expected<std::filesystem::path, FileRefusal> served(
      const std::filesystem::path& path) const {
    return served_.resolve(path);
  }

  bool asks = true;
  int restarts = 0;
  std::optional<std::string> restart_failure;
  int exit_code = -1;

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<std::filesystem::path> grants_;
  std::vector<std::filesystem::path> also_;
  FileGrants served_;
  Runtime runtime_;
};

}  // namespace porvik::test

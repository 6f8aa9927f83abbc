// One update check of this build against the release manifest at the address given (the stand-in's,
// on a port of the moment), otherwise with the build's own configuration: key, certificate authority,
// platform. A verified setup program is started with ShellExecuteW and this process ends with 0 at
// once; any other outcome is printed, with exit code 1 for a failure and 2 when nothing is newer.
#include <cstdio>
#include <variant>

#include "base/app_handle.h"
#include "base/runtime.h"
#include "platform/process.h"
#include "updates/install_release.h"
#include "updates/update_check.h"
#include "updates/updater.h"

namespace {

class QuietApp : public porvik::AppHandle {
 public:
  ~QuietApp() override { runtime_.shutdown(); }
  void emit(std::string_view, const porvik::Json&) override {}
  void serve_folder(const std::filesystem::path&) override {}
  void serve_also(const std::filesystem::path&) override {}
  std::expected<void, std::string> restart() override { return {}; }
  void exit(int) override {}
  std::filesystem::path login_program() override { return {}; }
  porvik::Runtime& runtime() override { return runtime_; }

 private:
  porvik::Runtime runtime_;
};

}  // namespace

int wmain() {
  using namespace porvik;
  const auto args = platform::program_arguments(0, nullptr);
  if (args.size() != 1) {
    std::fputs("usage: update_journey MANIFEST_URL\n", stderr);
    return 64;
  }
  UpdateSettings settings;
  settings.config = compiled_updater_config();
  settings.config.endpoints = {args[0]};
  settings.target = platform::running_program();
  QuietApp app;
  const auto outcome = check_for_update(app, settings);
  if (std::holds_alternative<update::UpToDate>(outcome)) {
    std::puts("up to date");
    return 2;
  }
  if (const auto* failed = std::get_if<update::Failed>(&outcome)) {
    std::printf("failed: %s\n", failed->text.c_str());
    return 1;
  }
  std::puts("returned without leaving");
  return 3;
}

// `porvikctl plugins` and `porvikctl install SLUG`: the service's plug-ins, what is installed, and an
// installation with a progress bar.
#include <fmt/format.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "commands.h"
#include "core.h"
#include "platform/build_platform.h"
#include "platform/process.h"

namespace porvik::cli {

namespace {

// Lists the service's plug-ins against what is installed, and installs one chosen by its slug.
// Both commands start a Core, which answers named calls with JSON or an error text, and both read
// the catalogue through the same helper. Installing also passes the core's progress events to a
// view that draws them while the install call runs. Errors go to stderr and results to stdout, and
// a core that fails to start has its own exit code.
constexpr int kBarWidth = 24;

struct Plugin {
  std::string product_id;
  std::string slug;
  std::string title;
  std::optional<std::string> available;  // the release for this platform
};

// A missing member and one that is not a string both read as empty, so callers can compare or
// print the result without checking the type first.
std::string text_member(const Json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The catalogue's plug-ins, with the release offered for this platform.
[[nodiscard]] std::expected<std::vector<Plugin>, std::string> catalogue_plugins(Core& core) {
  auto library = core.call_value("library");
  if (!library) return std::unexpected(library.error());
  std::vector<Plugin> plugins;
  const Json products = library->is_object() ? library->value("products", Json::array()) : Json::array();
  for (const auto& product : products) {
    if (!product.is_object() || text_member(product, "kind") != "plugin") continue;
    Plugin p{
        text_member(product, "productId"), text_member(product, "slug"), text_member(product, "title"), {}};
    // With no release for this platform, available stays empty, which the listing shows as "not
    // yet for". If several match, the last one in the list wins.
    for (const auto& release : product.value("releases", Json::array())) {
      if (release.is_object() && text_member(release, "platform") == platform::kOsWord) {
        p.available = text_member(release, "version");
      }
    }
    plugins.push_back(std::move(p));
  }
  return plugins;
}

// No value means the slug is not in the list. An entry without a version still counts as installed
// and gives an empty string.
std::optional<std::string> installed_version(const Json& installed, const std::string& slug) {
  for (const auto& entry : installed) {
    if (text_member(entry, "slug") == slug) return text_member(entry, "version");
  }
  return std::nullopt;
}

// Draws plugin-progress events: a bar on a terminal, a line per phase otherwise.
class InstallView {
 public:
  explicit InstallView(bool terminal) : terminal_(terminal) {}

  void update(const Json& progress) {
    // The lock covers both the drawing and last_phase_, so update and end_line cannot interleave
    // if they run on different threads.
    std::lock_guard lock(mutex_);
    const std::string phase = text_member(progress, "phase");
    const double fraction = progress.value("fraction", 0.0);
    if (phase == "downloading") {
      if (terminal_) {
        // A fraction of 0.5 fills 12 of the 24 places and shows 50%. The carriage return redraws
        // over the old bar, and the escape code clears what a longer line left behind.
        const int filled = static_cast<int>(fraction * kBarWidth);
        std::printf("\r[%s%s] Downloading %d%%\033[K", std::string(filled, '#').c_str(),
                    std::string(kBarWidth - filled, '.').c_str(), static_cast<int>(fraction * 100));
      } else if (phase != last_phase_) {
        std::printf("Downloading\n");
      }
    } else if (phase == "installing") {
      // The full bar ends with a newline here, so end_line has nothing to add after this phase.
      std::printf(terminal_ ? "\r[%s] Installing\xE2\x80\xA6\033[K\n" : "Installing\xE2\x80\xA6\n",
                  terminal_ ? std::string(kBarWidth, '#').c_str() : "");
    }
    // Set only after the comparison above, which needs the previous event's phase to print
    // "Downloading" once.
    last_phase_ = phase;
    // The bar has no newline, so without a flush it could sit in the buffer unseen.
    std::fflush(stdout);
  }

  // Closes a bar left open when the last event was still a download, so the next message starts on
  // its own line.
  void end_line() {
    std::lock_guard lock(mutex_);
    if (terminal_ && last_phase_ == "downloading") std::fputc('\n', stdout);
  }

 private:
  bool terminal_;
  std::mutex mutex_;
  std::string last_phase_;
};

}  // namespace

int run_plugins() {
  auto core = Core::start([](std::string_view, const Json&) {});
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return kExitStartup;
  }
  const auto installed = (*core)->call_value("installed_plugins");
  const Json installed_list = installed ? *installed : Json::array();
  auto plugins = catalogue_plugins(**core);
  if (!plugins) {
    // Signed out or offline: what is installed is still worth showing.
    for (const auto& entry : installed_list) {
      std::printf("%-16s installed %s\n", text_member(entry, "slug").c_str(),
                  text_member(entry, "version").c_str());
    }
    std::fprintf(stderr, "%s\n", plugins.error().c_str());
    return kExitFailed;
  }
  for (const auto& p : *plugins) {
    const auto have = installed_version(installed_list, p.slug);
    std::string state = have ? fmt::format("installed {}", *have) : "not installed";
    std::string offer = p.available ? fmt::format("available {}", *p.available)
                                    : fmt::format("not yet for {}", platform::kOsWord);
    std::printf("%-16s %-24s %-20s %s\n", p.slug.c_str(), p.title.c_str(), state.c_str(), offer.c_str());
  }
  return kExitOk;
}

int run_install(const std::string& slug) {
  // Declared before the core because the event callback holds a reference to it: locals are
  // destroyed in reverse order, so the view outlives the core.
  InstallView view(platform::standard_output_is_terminal());
  auto core = Core::start([&](std::string_view event, const Json& payload) {
    if (event == "plugin-progress") view.update(payload);
  });
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return kExitStartup;
  }
  auto plugins = catalogue_plugins(**core);
  if (!plugins) {
    std::fprintf(stderr, "%s\n", plugins.error().c_str());
    return kExitFailed;
  }
  const auto it = std::ranges::find(*plugins, slug, &Plugin::slug);
  if (it == plugins->end()) {
    std::fprintf(stderr, "No plug-in '%s' in your library (see porvikctl plugins).\n", slug.c_str());
    return kExitFailed;
  }
  Json call_args = Json::object();
  call_args["productId"] = it->product_id;
  call_args["slug"] = it->slug;
  call_args["title"] = it->title;
  const auto result = (*core)->call_value("install_plugin", call_args);
  // Must come before either outcome is printed, or the text would run on from the bar.
  view.end_line();
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return kExitFailed;
  }
  // The version is read back from the installed list, not taken from the catalogue. If that lookup
  // fails the version is left blank, and the command still succeeds.
  const auto installed = (*core)->call_value("installed_plugins");
  const auto version = installed ? installed_version(*installed, it->slug) : std::nullopt;
  std::printf("%s %s is installed.\n", it->title.c_str(), version.value_or("").c_str());
  return kExitOk;
}

}  // namespace porvik::cli

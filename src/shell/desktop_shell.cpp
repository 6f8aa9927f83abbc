#include "desktop_shell.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/commands.h"
#include "app/startup.h"
#include "base/dispatcher.h"
#include "bridge.h"
#include "common/log.h"
#include "menubar/page_rules.h"
#include "menubar/task_wiring.h"
#include "menubar/tasks.h"
#include "menubar/tray_events.h"
#include "platform/files.h"
#include "platform/process.h"
#include "popover_window.h"
#include "qt_paths.h"
#include "sync/library.h"
#include "tray.h"
#include "updates/install_release.h"
#include "updates/update_check.h"
#include "url_schemes.h"

namespace porvik::shell {

namespace {

constexpr int kStartFailureExitCode = 1;
constexpr auto kRelaunchFailedText = "The program could not be started again.";
constexpr std::chrono::milliseconds kTrayPollInterval{100};
constexpr auto kNoTrayText =
    "Velmora Porvik: this desktop has no system tray; the program runs as a window, "
    "and closing it quits.";
constexpr auto kBridgeObjectName = "porvik";
// Tells the page the tray menu's entries it offers, once the window turns out to have no tray.
constexpr std::string_view kWindowMenuEvent = "window-menu";
// How the program signs its lines in the log it shares with porvikctl.
constexpr std::string_view kProgramName = "velmora-porvik";

bool on_gui_thread() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

[[noreturn]] void end_process(int code) {
  stop_log(code);
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may be in the middle of network transfers that nobody waits for any more; the
  // index survives an abrupt end (SQLite's journal) and downloads finish through temporary files.
  std::_Exit(code);
}

}  // namespace

DesktopShell::DesktopShell(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

DesktopShell::~DesktopShell() = default;

void DesktopShell::run() {
  // Fixed now: an installed update moves the program's folder under the running process, and a
  // restart must start the program that is at this path then.
  platform::running_program();
  start_log(*this, kProgramName);
  dispatcher_ = std::make_unique<Dispatcher>(*this, state_, all_commands());
  build_window();

  if (auto started = run_startup(*this, state_); !started) fail_start(started.error());

  auto tray = build_tray(
      qApp, {[this](const TrayEvent& event) { handle_tray_event(event, tray_rect_, [this] { toggle(); }); },
             [this](std::string_view id) { menu_action(id); }});
  if (!tray) fail_start(tray.error());
  tray_ = *tray;

  watch_main_window();
  choose_window_mode();
  spawn_first_show(
      *this, [this] { QMetaObject::invokeMethod(window_, [this] { first_show(); }, Qt::QueuedConnection); });
  spawn_background_sync(*this, background_sync_round(*this, state_.find<Library>()));
  spawn_update_task(*this);

  end(QApplication::exec());
}

void DesktopShell::build_window() {
  // No storage name: the page keeps nothing on disk between runs.
  profile_ = new QWebEngineProfile(qApp);
  profile_->installUrlSchemeHandler(QByteArray(kPageScheme.data(), kPageScheme.size()),
                                    new PageSchemeHandler(profile_));
  profile_->installUrlSchemeHandler(QByteArray(kFileScheme.data(), kFileScheme.size()),
                                    new FileSchemeHandler(grants_, profile_));

  bridge_ = new Bridge(*dispatcher_, [this]() -> QString {
    const auto lib = state_.find<Library>();
    return lib ? to_qstring(lib->folder.copy()) : QString();
  });
  channel_ = new QWebChannel(qApp);
  channel_->registerObject(QString::fromLatin1(kBridgeObjectName), bridge_);

  window_ = new PopoverWindow(profile_, channel_);
  // A first show that never reaches the screen sets up the native window and the web view's drawing
  // surface while the page loads; otherwise the first real show spends most of a second on them.
  window_->setAttribute(Qt::WA_DontShowOnScreen, true);
  window_->show();
  window_->hide();
  window_->setAttribute(Qt::WA_DontShowOnScreen, false);
  bridge_->set_window(window_);
  bridge_->set_window_menu([this] { return window_menu(); },
                           [this](std::string_view id) { menu_action(id); });
  bridge_->set_window_requests([this] { hide_on_request(); }, [this] { show_on_request(); });
  control_ = std::make_unique<PopoverControl>(*window_, tray_rect_);
}

void DesktopShell::watch_main_window() {
  QObject::connect(window_, &PopoverWindow::closeRequested, window_, [this] {
    on_main_window_close_requested(window_mode_.value_or(WindowMode::Popover), *control_,
                                   [this] { exit(0); });
  });
  QObject::connect(window_, &PopoverWindow::focusLost, window_, [this] {
    on_main_window_focus_lost(window_mode_.value_or(WindowMode::Popover), *control_, last_blur_hide_,
                              clock());
  });
}

void DesktopShell::choose_window_mode() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) return enter_window_mode(WindowMode::Popover);
  // A session's tray host may start after the program (both at login): give it a moment.
  auto* poll = new QTimer(qApp);
  const auto deadline = std::chrono::steady_clock::now() + kTrayWait;
  QObject::connect(poll, &QTimer::timeout, poll, [this, poll, deadline] {
    const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
    if (!tray && std::chrono::steady_clock::now() < deadline) return;
    poll->deleteLater();
    enter_window_mode(tray ? WindowMode::Popover : WindowMode::Standalone);
  });
  poll->start(kTrayPollInterval);
}

void DesktopShell::enter_window_mode(WindowMode mode) {
  window_mode_ = mode;
  log::info("window: {}", mode == WindowMode::Standalone ? "no system tray, the program runs as a window"
                                                         : "a pop-over at the tray icon");
  if (mode == WindowMode::Standalone) {
    // A tray host that turns up later must not bring in an icon the window no longer answers to.
    if (tray_) tray_->hide();
    window_->become_standalone();
    std::fprintf(stderr, "%s\n", kNoTrayText);
    // The page offers the tray menu's entries itself from now on.
    emit(kWindowMenuEvent, window_menu());
  }
  if (first_show_due_) first_show();
}

void DesktopShell::first_show() {
  first_show_due_ = !window_mode_;
  if (!window_mode_) return;
  // No click has told the icon's place yet: ask the tray, so the window stands at the icon from the start.
  learn_tray_place();
  toggle();
}

void DesktopShell::learn_tray_place() {
  if (tray_rect_.get() || !tray_) return;
  if (auto rect = tray_icon_rect(*tray_)) tray_rect_.store(*rect);
}

void DesktopShell::hide_on_request() {
  // A window of its own has no icon to bring it back.
  if (window_mode_ == WindowMode::Popover) control_->hide();
}

void DesktopShell::show_on_request() {
  if (!window_mode_) return;
  if (window_mode_ == WindowMode::Popover && !control_->is_visible().value_or(false)) {
    learn_tray_place();
    (void)control_->place_at_tray();  // unknown tray position: the window keeps its place
  }
  control_->show();
  control_->focus();
}

Json DesktopShell::window_menu() const {
  Json entries = Json::array();
  if (window_mode_ != WindowMode::Standalone) return entries;
  for (const auto& entry : kTrayMenu) {
    Json e = Json::object();
    e["id"] = entry.id;
    e["text"] = entry.text;
    entries.push_back(std::move(e));
  }
  return entries;
}

void DesktopShell::menu_action(std::string_view id) {
  // A window of its own has no icon to bring it back: "Open" shows and raises it, never hides it.
  const auto open = [this] {
    if (window_mode_ != WindowMode::Standalone) return toggle();
    control_->show();
    control_->focus();
  };
  handle_menu_event(id, *this, {open, [this] { spawn_update_check_task(); }});
}

void DesktopShell::toggle() {
  toggle_main_window(control_.get(), last_blur_hide_, clock());
}

void DesktopShell::spawn_update_check_task() {
  spawn_update_check(*this, menu_update_check(*this));
}

void DesktopShell::emit(std::string_view event, const Json& payload) {
  if (bridge_) bridge_->send_event(event, payload);
}

void DesktopShell::serve_folder(const std::filesystem::path& folder) {
  grants_.grant_only(folder);
}

void DesktopShell::serve_also(const std::filesystem::path& folder) {
  grants_.grant_also(folder);
}

void DesktopShell::exit(int code) {
  const bool asked =
      QMetaObject::invokeMethod(qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
  if (!asked) {
    clean_up();
    end_process(code);
  }
}

std::expected<void, std::string> DesktopShell::restart() {
  if (on_gui_thread()) {
    // The icon goes first, so that the new process's icon never stands beside it.
    clean_up();
    auto started = relaunch();
    if (started) end_process(0);
    // Still running: the icon comes back, and the page hears why.
    if (tray_ && window_mode_ != WindowMode::Standalone) tray_->show();
    return started;
  }
  restart_requested_ = true;
  const bool asked = QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  if (!asked && relaunch()) end_process(0);
  // The event loop relaunches the program when it ends; this thread waits for the process to end.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

std::expected<void, std::string> DesktopShell::relaunch() {
  std::filesystem::path program = platform::running_program().executable;
  if (program.empty()) program = to_path(QCoreApplication::applicationFilePath());
  auto started = platform::start_detached(program, arguments_);
  if (!started) {
    log::error("restart: {}: {}", path_to_utf8(program), started.error());
    std::fprintf(stderr, "%s: %s\n", program.string().c_str(), started.error().c_str());
  }
  return started;
}

void DesktopShell::clean_up() {
  if (tray_ && on_gui_thread()) tray_->hide();
}

void DesktopShell::end(int code) {
  clean_up();
  if (restart_requested_ && !relaunch()) std::fprintf(stderr, "%s\n", kRelaunchFailedText);
  end_process(code);
}

void DesktopShell::fail_start(const std::string& error) {
  log::error("{}", setup_failure_text(error));
  std::fprintf(stderr, "%s\n", setup_failure_text(error).c_str());
  end_process(kStartFailureExitCode);
}

}  // namespace porvik::shell

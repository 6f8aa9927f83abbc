// Velmora Porvik: the tray icon, its pop-over window and the page inside it, on top of the core.
#include <QApplication>
#include <QLoggingCategory>
#include <cstdlib>

#include "desktop_shell.h"
#include "menubar/desktop_session.h"
#include "platform/process.h"
#include "url_schemes.h"

int main(int argc, char** argv) {
  // Kept before Qt takes its own options out of argv: a restart passes on exactly what we were given.
  auto arguments = porvik::platform::program_arguments(argc, argv);

  // The web engine describes its graphics set-up on every start; users have no use for it.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  const auto env = [](const char* name) -> std::string_view {
    const char* value = std::getenv(name);
    return value ? value : "";
  };
  if (auto platform =
          porvik::qt_platform_for_session(env("WAYLAND_DISPLAY"), env("DISPLAY"), env("QT_QPA_PLATFORM"))) {
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));
  }
  porvik::shell::register_url_schemes();
  QApplication app(argc, argv);
  // The pop-over only hides; the tray's quit (or closing the window of a desktop without a tray) ends the
  // program.
  QApplication::setQuitOnLastWindowClosed(false);

  porvik::shell::DesktopShell shell(std::move(arguments));
  shell.run();
}

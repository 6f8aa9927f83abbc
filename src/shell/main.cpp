// Velmora Porvik: the tray icon, its pop-over window and the page inside it, on top of the core.
#include <QApplication>
#include <QLoggingCategory>

#include "desktop_shell.h"
#include "platform/process.h"
#include "url_schemes.h"

int main(int argc, char** argv) {
  // Kept before Qt takes its own options out of argv: a restart passes on exactly what we were given.
  auto arguments = porvik::platform::program_arguments(argc, argv);

  // The web engine describes its graphics set-up on every start; users have no use for it.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
  porvik::shell::register_url_schemes();
  QApplication app(argc, argv);
  // The window is a tool window that only hides; the tray's quit ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  porvik::shell::DesktopShell shell(std::move(arguments));
  shell.run();
}

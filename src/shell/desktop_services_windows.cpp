#include <windows.h>

#include <QDir>
#include <QProcess>
#include <QWidget>

#include "desktop_services.h"

namespace porvik::shell {

void reveal_in_file_manager(const QString& path) {
  // Explorer takes "/select," and the path as one argument and does its own unquoting, so the
  // command line is written by hand rather than quoted by QProcess.
  QProcess explorer;
  explorer.setProgram(QStringLiteral("explorer.exe"));
  explorer.setNativeArguments(QStringLiteral("/select,\"%1\"").arg(QDir::toNativeSeparators(path)));
  explorer.startDetached();
}

void apply_drop_shadow(QWidget* window) {
  // A frameless window loses the system's shadow; the class style brings back the classic one.
  const auto hwnd = reinterpret_cast<HWND>(window->winId());
  const ULONG_PTR style = GetClassLongPtrW(hwnd, GCL_STYLE);
  SetClassLongPtrW(hwnd, GCL_STYLE, static_cast<LONG_PTR>(style | CS_DROPSHADOW));
}

}  // namespace porvik::shell

#include <windows.h>
#include <shellapi.h>

#include <QDir>
#include <QProcess>
#include <QUrl>
#include <QWidget>

#include "desktop_services.h"
#include "net/web_address.h"
#include "platform/windows/wide.h"

namespace porvik::shell {

void open_external(const QUrl& url, QObject*, Done done) {
  auto report = [&done](std::expected<void, std::string> outcome) {
    if (done) done(std::move(outcome));
  };
  // The text that is checked is the text that is handed over.
  const QString text = url.toString(QUrl::FullyEncoded);
  if (!url.isValid() || !net::is_web_address(text.toStdString())) {
    return report(std::unexpected(std::string(kNotAWebAddressText)));
  }
  const std::wstring address = text.toStdWString();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = address.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    return report(std::unexpected(platform::win32_error_text(::GetLastError())));
  }
  report({});
}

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

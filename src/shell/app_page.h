#pragma once

#include <QWebEnginePage>

namespace porvik::shell {

// The page in the window. It never leaves its own origin: links to web, mail and phone addresses
// open in their default programs, and anything else is refused.
class AppPage final : public QWebEnginePage {
  Q_OBJECT

 public:
  using QWebEnginePage::QWebEnginePage;

  static bool is_own_origin(const QUrl& url);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  // Links with target _blank or clicked with Ctrl or Shift, and window.open.
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
};

}  // namespace porvik::shell

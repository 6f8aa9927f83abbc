/*
 * Keeps the embedded page on its own scheme and host, and shows its script dialogs as native
 * message boxes. A link clicked in the main frame that leads elsewhere goes to open_external(). A
 * request for a new window gets an ExternalLinkPage, which passes on its first address and then
 * deletes itself.
 */
#include "app_page.h"

#include <QMessageBox>
#include <QWebEngineView>

#include "common/identity.h"
#include "desktop_services.h"
#include "menubar/page_rules.h"
#include "popover_window.h"

namespace porvik::shell {

namespace {

QString product_name() {
  return QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size()));
}

// Stands in for the new window a link asks for: hands its first address to the default program and
// goes away without ever loading anything.
class ExternalLinkPage final : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (!handled_) {
      handled_ = true;
      open_external(url, nullptr, {});
      // Deletion waits for the event loop because the web engine is still inside a call to this
      // object.
      deleteLater();
    }
    return false;
  }

 private:
  bool handled_ = false;
};

}  // namespace

bool AppPage::is_own_origin(const QUrl& url) {
  return url.scheme() == QLatin1String(kPageScheme.data(), static_cast<qsizetype>(kPageScheme.size())) &&
         url.host() == QLatin1String(kPageHost.data(), static_cast<qsizetype>(kPageHost.size()));
}

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (is_own_origin(url)) return true;
  // A foreign address reached by a script or inside a subframe is refused without opening
  // anything.
  if (type == NavigationTypeLinkClicked && isMainFrame) open_external(url, nullptr, {});
  return false;
}

QWebEnginePage* AppPage::createWindow(WebWindowType) {
  // As a child of this page, it is deleted along with it if no address ever arrives.
  return new ExternalLinkPage(profile(), this);
}

void AppPage::javaScriptAlert(const QUrl&, const QString& message) {
  QWidget* view = QWebEngineView::forPage(this);
  const PopoverWindow::DialogScope dialog(view);
  QMessageBox::information(view, product_name(), message, QMessageBox::Ok);
}

bool AppPage::javaScriptConfirm(const QUrl&, const QString& message) {
  QWidget* view = QWebEngineView::forPage(this);
  const PopoverWindow::DialogScope dialog(view);
  // Enter confirms, as OK is the default button; Escape or closing the box counts as Cancel and
  // gives false.
  return QMessageBox::question(view, product_name(), message, QMessageBox::Ok | QMessageBox::Cancel,
                               QMessageBox::Ok) == QMessageBox::Ok;
}

}  // namespace porvik::shell

/*
 * Hosts the web page in a fixed-size frameless window that stays on top, and gives the shell a
 * control to show, hide, focus and place it. The window does not decide what closing or losing
 * focus means: it turns both into signals, and the shell answers them by its window mode. While a
 * DialogScope is alive, a count in the window holds the focus signal back. Without a tray, the
 * same window becomes an ordinary one.
 */
#include "popover_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineView>
#include <vector>

#include "app_page.h"
#include "common/identity.h"
#include "desktop_services.h"

namespace porvik::shell {

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 580;
constexpr auto kPageAddress = "porvik://app/index.html";

}  // namespace

PopoverWindow::PopoverWindow(QWebEngineProfile* profile, QWebChannel* channel)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      view_(new QWebEngineView(this)) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size())));
  setFixedSize(kWidth, kHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  auto* page = new AppPage(profile, view_);
  // The channel and the page are set before the load below, so the address loads in this page with
  // the bridge already attached.
  page->setWebChannel(channel);
  view_->setPage(page);
  // Only editing actions make sense here; the browser's navigation menu does not.
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view_, &QWidget::customContextMenuRequested, this, &PopoverWindow::show_edit_menu);
  view_->load(QUrl(QString::fromLatin1(kPageAddress)));
  // Activating the window hands the keyboard to the page.
  setFocusProxy(view_);

  // Without a window manager nothing turns Alt+F4 into a close request; with one, this never fires.
  auto* close_key = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
  close_key->setContext(Qt::WindowShortcut);
  connect(close_key, &QShortcut::activated, this, &QWidget::close);

  apply_drop_shadow(this);
}

void PopoverWindow::become_standalone() {
  // Replaces the whole flag set, so the tool, frameless and stay-on-top flags all go. Qt hides a
  // widget when its flags change; it needs a show() afterwards.
  setWindowFlags(Qt::Window);
  setFixedSize(kWidth, kHeight);
}

void PopoverWindow::show_edit_menu(const QPoint& at) {
  using A = QWebEnginePage::WebAction;
  const QWebEngineContextMenuRequest* request = view_->lastContextMenuRequest();
  QList<A> actions;
  if (request && request->isContentEditable()) {
    actions = {A::Undo, A::Redo, A::Cut, A::Copy, A::Paste, A::SelectAll};
  } else if (request && !request->selectedText().isEmpty()) {
    actions = {A::Copy};
  }
  // Plain page content with nothing selected gets no menu at all.
  if (actions.isEmpty()) return;
  QMenu menu(this);
  for (A action : actions) menu.addAction(view_->page()->action(action));
  menu.exec(view_->mapToGlobal(at));
}

void PopoverWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open; whoever handles the signal decides whether to hide
  // or quit.
  event->ignore();
  Q_EMIT closeRequested();
}

bool PopoverWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate && open_dialogs_ == 0) {
    // A window of ours taking the focus (a dialog) is not the user leaving.
    QWidget* now_active = QApplication::activeWindow();
    if (!now_active || now_active == this) Q_EMIT focusLost();
  }
  return QWidget::event(event);
}

// Does nothing when given null or a widget outside a PopoverWindow. Scopes may overlap: with two
// alive the count is 2, and ending one leaves 1, still holding focusLost back.
PopoverWindow::DialogScope::DialogScope(QWidget* in_window)
    : window_(in_window ? qobject_cast<PopoverWindow*>(in_window->window()) : nullptr) {
  if (window_) ++window_->open_dialogs_;
}

PopoverWindow::DialogScope::~DialogScope() {
  if (window_) --window_->open_dialogs_;
}

std::optional<bool> PopoverControl::is_visible() {
  return window_.isVisible();
}

void PopoverControl::hide() {
  window_.hide();
}

void PopoverControl::show() {
  window_.show();
}

void PopoverControl::focus() {
  window_.raise();
  window_.activateWindow();
}

std::expected<void, std::string> PopoverControl::place_at_tray() {
  // Qt's device-independent pixels throughout: the tray, the screens and the window agree on them,
  // so the arithmetic is the same as in physical pixels at any scale.
  const QList<QScreen*> screens = QGuiApplication::screens();
  std::vector<MonitorRect> monitors;
  for (const QScreen* screen : screens) {
    const QRect g = screen->geometry();
    monitors.push_back({g.x(), g.y(), g.width(), g.height()});
  }
  const bool has_monitor = window_.screen() != nullptr && !screens.isEmpty();
  const QSize size = window_.frameGeometry().size();
  auto at = tray_position(has_monitor, tray_rect_.get(), {size.width(), size.height()}, monitors);
  // On failure the window stays where it was.
  if (!at) return std::unexpected(at.error());
  window_.move(at->x, at->y);
  return {};
}

}  // namespace porvik::shell

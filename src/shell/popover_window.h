#pragma once

#include <QWidget>

#include "menubar/main_window.h"
#include "menubar/placement.h"

class QWebEngineProfile;
class QWebEngineView;
class QWebChannel;

namespace porvik::shell {

// The one window, "main": a frameless, always-on-top tool window holding the page (or, on a desktop
// without a tray, an ordinary one). It is created hidden, never closes (a close request only reports
// itself) and reports losing the focus.
class PopoverWindow final : public QWidget {
  Q_OBJECT

 public:
  PopoverWindow(QWebEngineProfile* profile, QWebChannel* channel);

  QWebEngineView* view() const { return view_; }

  // Turns the hidden pop-over into an ordinary window: title bar, task bar entry, not on top.
  void become_standalone();

  // While one of these lives, the window keeps itself shown when it loses the focus: the focus went to
  // a dialog of ours (folder picker, alert, confirm), which may be a native one Qt does not see.
  class DialogScope {
   public:
    explicit DialogScope(QWidget* in_window);
    ~DialogScope();
    DialogScope(const DialogScope&) = delete;
    DialogScope& operator=(const DialogScope&) = delete;

   private:
    PopoverWindow* window_;
  };

 Q_SIGNALS:
  void closeRequested();
  void focusLost();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void show_edit_menu(const QPoint& at);

  QWebEngineView* view_;
  int open_dialogs_ = 0;
};

// The window's operations as the toggle and placement rules use them.
class PopoverControl final : public WindowControl {
 public:
  PopoverControl(PopoverWindow& window, const TrayRectStore& tray_rect)
      : window_(window), tray_rect_(tray_rect) {}

  std::optional<bool> is_visible() override;
  void hide() override;
  void show() override;
  void focus() override;
  [[nodiscard]] std::expected<void, std::string> place_at_tray() override;

 private:
  PopoverWindow& window_;
  const TrayRectStore& tray_rect_;
};

}  // namespace porvik::shell

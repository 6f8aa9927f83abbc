#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "base/dispatcher.h"
#include "common/json.h"

namespace porvik::shell {

// The one object the page sees on the web channel, under the name "porvik". Commands go to the
// core's dispatcher; the rest are the shell's own operations. Call ids come from the page and are
// echoed back, so the page can match answers to calls.
class Bridge final : public QObject {
  Q_OBJECT

 public:
  // `start_folder` names where the folder picker opens (the current sync folder).
  Bridge(Dispatcher& dispatcher, std::function<QString()> start_folder, QObject* parent = nullptr);

  // The window the shell's dialogs and drags belong to.
  void set_window(QWidget* window) { window_ = window; }

  // The tray menu's entries the window offers (none while a tray has them), and what choosing one does:
  // the tray menu's own handler.
  void set_window_menu(std::function<Json()> entries, std::function<void(std::string_view id)> action) {
    window_menu_ = std::move(entries);
    menu_action_ = std::move(action);
  }

  // What the page may ask of the window: to be put away (Escape), and to come back (a sign-in confirmed
  // in the browser). The shell decides what each means in its window's mode.
  void set_window_requests(std::function<void()> hide, std::function<void()> show) {
    hide_window_ = std::move(hide);
    show_window_ = std::move(show);
  }

  // Sends an event to the page. Safe from any thread.
  void send_event(std::string_view name, const Json& payload);

 public Q_SLOTS:
  void invoke(double callId, const QString& name, const QString& argsJson);
  // Answered once the address is handed to the default program, or with why it could not be.
  void openUrl(double callId, const QString& url);
  void revealPath(const QString& path);
  void pickFolder(double callId);
  // Answered once the drag has begun (its end is not observed), or with why it could not begin.
  void startDrag(double callId, const QString& pathsJson, const QString& iconPath);
  // Answered once the text is on the clipboard.
  void copyText(double callId, const QString& text);
  // Answers the tray menu's entries as [{id, text}] when the window must offer them, else [].
  void windowMenu(double callId);
  void menuAction(const QString& id);
  void hideWindow();
  void showWindow();

 Q_SIGNALS:
  // Exactly once per call. ok: resultJson is the answer; otherwise a JSON string with the error text.
  void answered(double callId, bool ok, const QString& resultJson);
  void eventSent(const QString& name, const QString& payloadJson);

 private:
  // Safe from any thread: the signal is emitted on the bridge's own (the GUI) thread.
  void answer(double call_id, const CommandResult& result);

  Dispatcher& dispatcher_;
  std::function<QString()> start_folder_;
  std::set<std::string, std::less<>> known_commands_;
  QPointer<QWidget> window_;
  bool dragging_ = false;
  std::function<Json()> window_menu_;
  std::function<void(std::string_view id)> menu_action_;
  std::function<void()> hide_window_;
  std::function<void()> show_window_;
};

}  // namespace porvik::shell

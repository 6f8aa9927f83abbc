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
};

}  // namespace porvik::shell

/*
 * Connects the web page with the program: calls come in with a call id, and results go back
 * through the answered signal under the same id. Named commands pass through the dispatcher, while
 * links, the clipboard, folder picking, dragging and window actions have methods of their own.
 * Events go one way, through eventSent. Both signals are emitted from queued calls, so they leave
 * on this object's thread whichever thread supplied the data.
 */
#include "bridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include "app/commands.h"
#include "desktop_services.h"
#include "popover_window.h"

namespace porvik::shell {

namespace {

// The folder picker's title.
constexpr auto kPickFolderTitle = "Choose where Velmora sounds go";
constexpr auto kNotFilePathsText = "Only a list of files can be dragged.";
constexpr auto kDragUnderWayText = "Another drag is still under way.";
constexpr auto kNoWindowText = "The window is not open.";

QString json_text(const Json& value) {
  return QString::fromStdString(to_compact(value));
}

std::string invalid_args_text(std::string_view command, std::string_view reason) {
  return "invalid args for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace

Bridge::Bridge(Dispatcher& dispatcher, std::function<QString()> start_folder, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), start_folder_(std::move(start_folder)) {
  // Taken once at construction; invoke() turns down a name outside this set before it parses the
  // arguments.
  for (std::string_view name : all_commands().names()) known_commands_.emplace(name);
}

void Bridge::answer(double call_id, const CommandResult& result) {
  const bool ok = result.has_value();
  // An error text is wrapped as a JSON string, and ok tells it apart from a result.
  const QString json = ok ? QString::fromStdString(result->text()) : json_text(Json(result.error()));
  // The lambda copies what it needs because result may be gone when it runs. With this as the
  // context object, Qt drops the call if the bridge is destroyed first.
  QMetaObject::invokeMethod(
      this, [this, call_id, ok, json] { Q_EMIT answered(call_id, ok, json); }, Qt::QueuedConnection);
}

void Bridge::send_event(std::string_view name, const Json& payload) {
  // Copied before queueing, since name is only a view and its characters may not last until the
  // event loop runs the call.
  const QString event = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  const QString json = json_text(payload);
  QMetaObject::invokeMethod(
      this, [this, event, json] { Q_EMIT eventSent(event, json); }, Qt::QueuedConnection);
}

void Bridge::invoke(double callId, const QString& name, const QString& argsJson) {
  const std::string command = name.toStdString();
  if (!known_commands_.contains(command))
    return answer(callId, std::unexpected(command_not_found_text(command)));

  Json args = Json::object();
  // An empty string means no arguments and becomes {}. Text such as "[1]" parses but is refused
  // below, because commands look up their arguments by name.
  if (!argsJson.isEmpty()) {
    auto parsed = parse_json_strict(argsJson.toStdString());
    if (!parsed) return answer(callId, std::unexpected(invalid_args_text(command, parsed.error())));
    if (!parsed->is_object()) {
      return answer(callId,
                    std::unexpected(invalid_args_text(command, "the arguments are not a JSON object")));
    }
    args = std::move(*parsed);
  }
  // Async commands answer from a worker thread; answer() carries that back to this thread.
  const bool known = dispatcher_.dispatch(command, std::move(args),
                                          [this, callId](CommandResult result) { answer(callId, result); });
  // A name that dispatch() turns down still needs an answer, or its call id would stay open.
  if (!known) answer(callId, std::unexpected(command_not_found_text(command)));
}

void Bridge::openUrl(double callId, const QString& url) {
  // StrictMode makes a malformed address invalid, where Qt's default mode would try to repair it
  // into a different one.
  open_external(QUrl(url, QUrl::StrictMode), this, [this, callId](std::expected<void, std::string> opened) {
    answer(callId, to_answer(std::move(opened)));
  });
}

void Bridge::revealPath(const QString& path) {
  reveal_in_file_manager(path);
}

void Bridge::copyText(double callId, const QString& text) {
  copy_to_clipboard(text);
  answer(callId, Json(nullptr));
}

void Bridge::windowMenu(double callId) {
  // With no menu callback set, the page gets an empty list rather than no answer.
  answer(callId, window_menu_ ? window_menu_() : Json::array());
}

void Bridge::menuAction(const QString& id) {
  // The callback is optional, as in the two methods below; without it the call does nothing. These
  // methods take no call id, so nothing is answered.
  if (menu_action_) menu_action_(id.toStdString());
}

void Bridge::hideWindow() {
  if (hide_window_) hide_window_();
}

void Bridge::showWindow() {
  if (show_window_) show_window_();
}

void Bridge::pickFolder(double callId) {
  // The dialog runs its own event loop; start it from the main loop rather than from inside the web
  // channel's message handling.
  QTimer::singleShot(0, this, [this, callId] {
    const PopoverWindow::DialogScope dialog(window_);
    const auto chosen = pick_folder(window_, QString::fromUtf8(kPickFolderTitle), start_folder_());
    // Closing the dialog without a choice is a normal outcome and is answered with null, not with
    // an error.
    answer(callId, chosen ? Json(chosen->toStdString()) : Json(nullptr));
  });
}

void Bridge::startDrag(double callId, const QString& pathsJson, const QString& iconPath) {
  // Invalid JSON gives a null document whose array() is empty, so the loop is skipped and the
  // isArray() test refuses it; an object ends the same way. One bad element, as in ["a.wav", 3],
  // refuses the whole list.
  const QJsonDocument doc = QJsonDocument::fromJson(pathsJson.toUtf8());
  QStringList paths;
  for (const QJsonValue& value : doc.array()) {
    if (!value.isString() || value.toString().isEmpty())
      return answer(callId, std::unexpected(std::string(kNotFilePathsText)));
    paths << value.toString();
  }
  if (!doc.isArray() || paths.isEmpty())
    return answer(callId, std::unexpected(std::string(kNotFilePathsText)));
  // The flag is set before the timer starts, so a second request is turned away both while the
  // first waits and while its drag runs.
  if (dragging_) return answer(callId, std::unexpected(std::string(kDragUnderWayText)));
  if (!window_ || !window_->isVisible()) return answer(callId, std::unexpected(std::string(kNoWindowText)));
  // The drag runs its own event loop until the drop; start it from the main loop rather than from inside
  // the web channel's message handling.
  dragging_ = true;
  QTimer::singleShot(0, this, [this, callId, paths, iconPath] {
    drag_files_out(window_, paths, iconPath, [this, callId](std::expected<void, std::string> begun) {
      answer(callId, to_answer(std::move(begun)));
    });
    // Cleared after drag_files_out() returns rather than in the callback, so the flag covers the
    // drag's whole event loop, whenever the answer is sent.
    dragging_ = false;
  });
}

}  // namespace porvik::shell

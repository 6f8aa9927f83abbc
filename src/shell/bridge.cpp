#include "bridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include "desktop_services.h"
#include "popover_window.h"

namespace porvik::shell {

namespace {

// The folder picker's title.
constexpr auto kPickFolderTitle = "Choose where Velmora sounds go";

QString json_text(const Json& value) {
  return QString::fromStdString(to_compact(value));
}

std::string invalid_args_text(std::string_view command, std::string_view reason) {
  return "invalid args for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace

Bridge::Bridge(Dispatcher& dispatcher, std::function<QString()> start_folder, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), start_folder_(std::move(start_folder)) {
  for (std::string_view name : all_commands().names()) known_commands_.emplace(name);
}

void Bridge::answer(double call_id, const CommandResult& result) {
  const bool ok = result.has_value();
  const QString json = ok ? QString::fromStdString(result->text()) : json_text(Json(result.error()));
  QMetaObject::invokeMethod(
      this, [this, call_id, ok, json] { Q_EMIT answered(call_id, ok, json); }, Qt::QueuedConnection);
}

void Bridge::send_event(std::string_view name, const Json& payload) {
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
  if (!known) answer(callId, std::unexpected(command_not_found_text(command)));
}

void Bridge::openUrl(const QString& url) {
  open_external(QUrl(url, QUrl::StrictMode));
}

void Bridge::revealPath(const QString& path) {
  reveal_in_file_manager(path);
}

void Bridge::pickFolder(double callId) {
  // The dialog runs its own event loop; start it from the main loop rather than from inside the web
  // channel's message handling.
  QTimer::singleShot(0, this, [this, callId] {
    const PopoverWindow::DialogScope dialog(window_);
    const auto chosen = pick_folder(window_, QString::fromUtf8(kPickFolderTitle), start_folder_());
    answer(callId, chosen ? Json(chosen->toStdString()) : Json(nullptr));
  });
}

void Bridge::startDrag(const QString& pathsJson, const QString& iconPath) {
  const QJsonDocument doc = QJsonDocument::fromJson(pathsJson.toUtf8());
  if (!doc.isArray()) return;
  QStringList paths;
  for (const QJsonValue& value : doc.array()) {
    if (value.isString()) paths << value.toString();
  }
  if (paths.isEmpty()) return;
  QTimer::singleShot(0, this, [this, paths, iconPath] { drag_files_out(window_, paths, iconPath); });
}

}  // namespace porvik::shell

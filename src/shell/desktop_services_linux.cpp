#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include "desktop_services.h"

namespace porvik::shell {

namespace {

void open_parent_folder(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace

void reveal_in_file_manager(const QString& path) {
  // The freedesktop file-manager interface selects the item; without a file manager on the bus the
  // parent folder opens instead.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return open_parent_folder(path);
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* done) {
    if (done->isError()) open_parent_folder(path);
    done->deleteLater();
  });
}

void apply_drop_shadow(QWidget*) {
  // X11 and Wayland compositors draw shadows themselves, by their own rules.
}

}  // namespace porvik::shell

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <utility>

#include "desktop_services.h"
#include "net/web_address.h"

namespace porvik::shell {

namespace {

void open_parent_folder(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

constexpr auto kOpener = "xdg-open";
// xdg-open hands the address over and ends; with no desktop to hand it to, it may run the browser itself
// and stay. Still running after this long, it has found a program.
constexpr int kOpenerGraceMs = 5000;

}  // namespace

void open_external(const QUrl& url, QObject* context, Done done) {
  // An empty text: the address was handed over.
  auto report = [context = QPointer<QObject>(context), has_context = context != nullptr,
                 done = std::move(done)](const std::string& failure) {
    if (!done || (has_context && !context)) return;
    if (!failure.empty()) {
      done(std::unexpected(failure));
    } else {
      done({});
    }
  };
  // The text that is checked is the text that is handed over.
  const QString address = url.toString(QUrl::FullyEncoded);
  if (!url.isValid() || !net::is_web_address(address.toStdString())) return report(kNotAWebAddressText);
  auto* opener = new QProcess;
  opener->setProgram(QString::fromLatin1(kOpener));
  opener->setArguments({address});
  opener->setStandardInputFile(QProcess::nullDevice());
  opener->setStandardOutputFile(QProcess::nullDevice());
  auto answered = std::make_shared<bool>(false);
  auto once = [answered, report](const std::string& failure) {
    if (std::exchange(*answered, true)) return;
    report(failure);
  };
  QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, once](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    once(QStringLiteral("%1: %2").arg(QString::fromLatin1(kOpener), opener->errorString()).toStdString());
    opener->deleteLater();
  });
  QObject::connect(
      opener, &QProcess::finished, opener, [opener, once](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0) {
          once({});
        } else {
          QString text = QString::fromLocal8Bit(opener->readAllStandardError()).trimmed();
          if (text.isEmpty())
            text = QStringLiteral("%1 ended with exit code %2").arg(QString::fromLatin1(kOpener)).arg(code);
          once(text.toStdString());
        }
        opener->deleteLater();
      });
  QTimer::singleShot(kOpenerGraceMs, opener, [once] { once({}); });
  opener->start();
}

void reveal_in_file_manager(const QString& path) {
  // The freedesktop file-manager interface selects the item; without a file manager on the bus the
  // parent folder opens instead.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return open_parent_folder(path);
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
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

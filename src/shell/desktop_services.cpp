#include "desktop_services.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDrag>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>

namespace porvik::shell {

namespace {

// Watches the pointer after the press that asked for a drag: the drag may begin once the pointer has
// gone the system's drag distance with the primary button held. A release first (a click, or a touchpad
// tap whose press and release arrive together) ends the watch with no drag, so the click only selects.
class DragGate : public QObject {
 public:
  explicit DragGate(QPoint origin) : origin_(origin) {}

  // True once the pointer went far enough with the button held; false after a release.
  bool wait() {
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return false;
    qApp->installEventFilter(this);
    loop_.exec();
    qApp->removeEventFilter(this);
    return moved_;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!loop_.isRunning()) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease) {
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) loop_.quit();
    } else if (event->type() == QEvent::MouseMove) {
      const auto* move = static_cast<QMouseEvent*>(event);
      if (!(move->buttons() & Qt::LeftButton)) {
        loop_.quit();
      } else if ((move->globalPosition().toPoint() - origin_).manhattanLength() >=
                 QApplication::startDragDistance()) {
        moved_ = true;
        loop_.quit();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPoint origin_;
  QEventLoop loop_;
  bool moved_ = false;
};

}  // namespace

void copy_to_clipboard(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

std::optional<QString> pick_folder(QWidget* parent, const QString& title, const QString& start) {
  const QString chosen = QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

void drag_files_out(QWidget* source, const QStringList& paths, const QString& icon_path, const Done& begun) {
  const QPointer<QWidget> guard(source);
  DragGate gate(QCursor::pos());
  if (!gate.wait() || !guard) {
    // A click, not a drag: nothing to carry.
    begun({});
    return;
  }
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  auto* data = new QMimeData;
  data->setUrls(urls);
  auto* drag = new QDrag(source);
  drag->setMimeData(data);
  QPixmap image(icon_path);
  if (!image.isNull()) drag->setPixmap(image);
  // Qt reports no failure to begin a drag; from here on it is the system's.
  begun({});
  drag->exec(Qt::CopyAction, Qt::CopyAction);
  drag->deleteLater();
}

}  // namespace porvik::shell

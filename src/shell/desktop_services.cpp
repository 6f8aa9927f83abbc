#include "desktop_services.h"

#include <QClipboard>
#include <QDrag>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>

namespace porvik::shell {

void copy_to_clipboard(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

std::optional<QString> pick_folder(QWidget* parent, const QString& title, const QString& start) {
  const QString chosen = QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

void drag_files_out(QWidget* source, const QStringList& paths, const QString& icon_path, const Done& begun) {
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

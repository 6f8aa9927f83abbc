#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QWidget;

namespace porvik::shell {

// Opens a web, mail or phone address in its default program; any other address is ignored.
void open_external(const QUrl& url);

// Shows the file or folder selected in the system's file manager (platform file).
void reveal_in_file_manager(const QString& path);

// The folder the user chose in the system's folder dialog, or nullopt when cancelled.
std::optional<QString> pick_folder(QWidget* parent, const QString& title, const QString& start);

// Starts a copy-mode drag of the files out of the window, with the image at `icon_path`.
void drag_files_out(QWidget* source, const QStringList& paths, const QString& icon_path);

// Gives the frameless window the platform's drop shadow where it has one (platform file).
void apply_drop_shadow(QWidget* window);

}  // namespace porvik::shell

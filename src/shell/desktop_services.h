#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <expected>
#include <functional>
#include <optional>
#include <string>

class QObject;
class QWidget;

namespace porvik::shell {

using Done = std::function<void(std::expected<void, std::string>)>;

// Why an address was not opened: it is not a web address (net::is_web_address).
inline constexpr const char* kNotAWebAddressText = "Only web addresses can be opened.";

// Opens a web address in the default browser (platform file); `done` hears, on the thread of
// `context`, that it was handed over or the system's text of why not (an empty `done` hears nothing).
// Any other address is refused with kNotAWebAddressText.
void open_external(const QUrl& url, QObject* context, Done done);

// Shows the file or folder selected in the system's file manager (platform file).
void reveal_in_file_manager(const QString& path);

// Puts the text on the system's clipboard.
void copy_to_clipboard(const QString& text);

// The folder the user chose in the system's folder dialog, or nullopt when cancelled.
std::optional<QString> pick_folder(QWidget* parent, const QString& title, const QString& start);

// Runs a copy-mode drag of the files out of the window, with the image at `icon_path`, until the drop;
// `begun` hears once the drag is under way, or why it could not begin. The drag begins only once the
// pointer has moved the system's drag distance with the primary button held; a button released first
// was a click, and `begun` hears success with no drag at all.
void drag_files_out(QWidget* source, const QStringList& paths, const QString& icon_path, const Done& begun);

// Gives the frameless window the platform's drop shadow where it has one (platform file).
void apply_drop_shadow(QWidget* window);

}  // namespace porvik::shell

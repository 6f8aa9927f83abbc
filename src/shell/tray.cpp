/*
 * Builds the system tray icon with its menu and turns Qt's signals into the two callbacks in
 * TrayHandlers. An activation goes through tray_event_for, which pairs it with the icon's
 * rectangle at that moment, and then reaches on_icon_event. A chosen menu entry reaches
 * on_menu_entry as the id stored in its action. tray_icon_rect uses the same rectangle conversion
 * as the events do.
 */
#include "tray.h"

#include <QMenu>
#include <QPixmap>

#include "app/embedded_icon.h"

namespace porvik::shell {

namespace {

constexpr auto kIconImageError = "The tray icon image could not be read";

QString text_of(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<TrayRect> tray_rect_of(const QRect& geometry) {
  // A QRect is valid only when it is at least 1 wide and 1 high, so a 0 by 0 geometry gives no
  // rectangle.
  if (!geometry.isValid()) return std::nullopt;
  return TrayRect{double(geometry.x()), double(geometry.y()), double(geometry.width()),
                  double(geometry.height())};
}

// Qt reports clicks only, each after the fact; the rectangle is the icon's current one.
std::optional<TrayEvent> tray_event_for(QSystemTrayIcon::ActivationReason reason, const QRect& geometry) {
  TrayEvent event;
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      event = {TrayEventKind::Click, TrayButton::Left, TrayButtonState::Up, std::nullopt};
      break;
    case QSystemTrayIcon::Context:
      event = {TrayEventKind::Click, TrayButton::Right, TrayButtonState::Up, std::nullopt};
      break;
    case QSystemTrayIcon::MiddleClick:
      event = {TrayEventKind::Click, TrayButton::Middle, TrayButtonState::Up, std::nullopt};
      break;
    case QSystemTrayIcon::DoubleClick:
      event = {TrayEventKind::DoubleClick, TrayButton::Left, TrayButtonState::Up, std::nullopt};
      break;
    default:
      // With no event here, the activated handler below does not call on_event at all.
      return std::nullopt;
  }
  event.rect = tray_rect_of(geometry);
  return event;
}

}  // namespace

std::expected<QSystemTrayIcon*, std::string> build_tray(QObject* parent, TrayHandlers handlers) {
  QPixmap image;
  const std::string_view png = embedded_icon_png();
  if (!image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<uint>(png.size()), "PNG")) {
    return std::unexpected(std::string(kIconImageError));
  }

  auto* menu = new QMenu;
  for (const TrayMenuEntry& entry : kTrayMenu) {
    if (entry.id.empty()) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(text_of(entry.text));
    action->setData(text_of(entry.id));
  }
  // The handler is copied into the lambda because the handlers parameter is gone once build_tray
  // returns. It must be set, since calling an empty std::function throws.
  QObject::connect(menu, &QMenu::triggered, [on_menu = handlers.on_menu_entry](QAction* action) {
    on_menu(action->data().toString().toStdString());
  });

  auto* icon = new QSystemTrayIcon(QIcon(image), parent);
  icon->setObjectName(text_of(kTrayIconId));
  icon->setToolTip(text_of(kTrayTooltip));
  icon->setContextMenu(menu);
  QObject::connect(icon, &QSystemTrayIcon::activated,
                   [icon, on_event = handlers.on_icon_event](QSystemTrayIcon::ActivationReason reason) {
                     if (auto event = tray_event_for(reason, icon->geometry())) on_event(*event);
                   });
  icon->show();
  return icon;
}

std::optional<TrayRect> tray_icon_rect(const QSystemTrayIcon& icon) {
  return tray_rect_of(icon.geometry());
}

}  // namespace porvik::shell

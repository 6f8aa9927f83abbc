#include "menubar/placement.h"

#include <cmath>
#include <limits>

namespace porvik {

namespace {

std::int32_t saturate(std::int64_t value) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value < lo ? lo : value > hi ? hi : value);
}

// Pushes a span [pos, pos + size) inside [lo, lo + extent): the near edge wins when it does not fit.
std::int64_t clamp_into(std::int64_t pos, std::int64_t size, std::int64_t lo, std::int64_t extent) {
  if (pos < lo) return lo;
  if (pos + size > lo + extent) return lo + extent - size;
  return pos;
}

}  // namespace

bool MonitorRect::contains(ScreenPoint p) const {
  // 64-bit so a monitor at the edge of the coordinate range cannot overflow.
  return p.x >= x && p.y >= y && std::int64_t{p.x} < std::int64_t{x} + width &&
         std::int64_t{p.y} < std::int64_t{y} + height;
}

std::int32_t saturate_to_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);  // truncates toward zero
}

std::expected<ScreenPoint, std::string> tray_position(bool window_has_monitor,
                                                      const std::optional<TrayRect>& tray, ScreenSize window,
                                                      std::span<const MonitorRect> monitors) {
  if (!window_has_monitor) return std::unexpected(std::string(kNoMonitorText));
  if (!tray) return std::unexpected(std::string(kTrayNotSetText));

  const std::int64_t tx = saturate_to_i32(tray->x);
  const std::int64_t ty = saturate_to_i32(tray->y);
  const std::int64_t tw = saturate_to_i32(tray->width);
  const std::int64_t th = saturate_to_i32(tray->height);
  const std::int64_t ww = window.width;
  const std::int64_t wh = window.height;

  // Divisions truncate, as integer division does.
  std::int64_t x = tx + tw / 2 - ww / 2;
  std::int64_t y = ty - wh;
  if (y < 0) y = ty + th;  // the taskbar is at the top: open below the icon

  const ScreenPoint icon{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)};
  for (const MonitorRect& m : monitors) {
    if (!m.contains(icon)) continue;
    x = clamp_into(x, ww, m.x, m.width);
    y = clamp_into(y, wh, m.y, m.height);
    break;
  }
  return ScreenPoint{saturate(x), saturate(y)};
}

}  // namespace porvik

#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace porvik {

// The tray icon's rectangle as the system reports it. Kept in floating point and converted only when
// used, because some systems report fractional positions.
struct TrayRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct ScreenSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A monitor's area on the virtual desktop.
struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool contains(ScreenPoint p) const;
};

inline constexpr std::string_view kNoMonitorText = "No monitor found for the window";
inline constexpr std::string_view kTrayNotSetText = "Tray position not set";

// A coordinate as a 32-bit integer: truncated, saturating at the range, NaN as 0.
std::int32_t saturate_to_i32(double value);

// Where the window goes: horizontally centred on the tray icon and just above it, or below it when the
// taskbar is at the top of the screen, then pushed back onto the monitor that holds the icon.
[[nodiscard]] std::expected<ScreenPoint, std::string> tray_position(bool window_has_monitor,
                                                                    const std::optional<TrayRect>& tray,
                                                                    ScreenSize window,
                                                                    std::span<const MonitorRect> monitors);

// The tray icon's last known rectangle, replaced by every tray event that carries one.
class TrayRectStore {
 public:
  void store(const TrayRect& rect) {
    std::lock_guard lock(mutex_);
    rect_ = rect;
  }
  std::optional<TrayRect> get() const {
    std::lock_guard lock(mutex_);
    return rect_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<TrayRect> rect_;
};

}  // namespace porvik

#pragma once

#include <cstddef>
#include <string_view>

extern const unsigned char porvik_icon_png[];
extern const std::size_t porvik_icon_png_size;

namespace porvik {

// The 32 x 32 RGBA image of the tray icon and the drag image.
inline std::string_view embedded_icon_png() {
  return {reinterpret_cast<const char*>(porvik_icon_png), porvik_icon_png_size};
}

}  // namespace porvik

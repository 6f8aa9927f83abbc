#include <windows.h>

#include "platform/text.h"
#include "platform/utf16.h"

namespace porvik::platform {

std::string to_lower_full(std::string_view utf8) {
  const std::u16string wide = utf8_to_utf16(utf8);
  if (wide.empty()) return {};
  const auto* in = reinterpret_cast<LPCWSTR>(wide.data());
  const int size = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, in,
                                   static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr, 0);
  std::u16string out(static_cast<std::size_t>(size), u'\0');
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, in,
                  static_cast<int>(wide.size()), reinterpret_cast<LPWSTR>(out.data()), size, nullptr, nullptr, 0);
  return utf16_to_utf8(out);
}

}  // namespace porvik::platform

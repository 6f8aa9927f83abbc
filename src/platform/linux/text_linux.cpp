#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "platform/text.h"
#include "platform/utf16.h"

namespace porvik::platform {

namespace {

locale_t utf8_locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

bool is_cased_letter(char32_t c) {
  const locale_t loc = utf8_locale();
  return loc && (iswupper_l(static_cast<wint_t>(c), loc) || iswlower_l(static_cast<wint_t>(c), loc));
}

std::u32string decode(std::string_view utf8) {
  const std::u16string wide = utf8_to_utf16(utf8);
  std::u32string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string to_lower_full(std::string_view utf8) {
  const std::u32string text = decode(utf8);
  std::u16string out;
  auto push = [&](char32_t c) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  };
  const locale_t loc = utf8_locale();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == 0x130) {  // İ lower-cases to i followed by a combining dot above
      push(U'i');
      push(0x307);
    } else if (c == 0x3A3) {  // Σ is ς at the end of a word, σ elsewhere
      const bool after_letter = i > 0 && is_cased_letter(text[i - 1]);
      const bool before_letter = i + 1 < text.size() && is_cased_letter(text[i + 1]);
      push(after_letter && !before_letter ? 0x3C2 : 0x3C3);
    } else {
      push(loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c);
    }
  }
  return utf16_to_utf8(out);
}

// glibc's C.UTF-8 holds Unicode's simple mappings, the same table Windows's invariant casing has
// (glib's g_unichar_toupper leaves out the cased characters that are not letters, such as ⅰ and ⓐ).
std::string to_upper_simple(std::string_view utf8) {
  if (std::ranges::all_of(utf8, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  std::u16string text = utf8_to_utf16(utf8);
  if (const locale_t loc = utf8_locale()) {
    for (char16_t& unit : text) {
      // A unit of a pair is no character of its own: Windows maps neither half.
      if (unit >= 0xD800 && unit <= 0xDFFF) continue;
      unit = static_cast<char16_t>(towupper_l(static_cast<wint_t>(unit), loc));
    }
  }
  return utf16_to_utf8(text);
}

}  // namespace porvik::platform

#include <windows.h>

#include "platform/text.h"
#include "platform/utf16.h"

namespace porvik::platform {

namespace {

// The system's simple lower-casing of a run of text without special cases.
std::u16string system_lower(std::u16string_view text) {
  if (text.empty()) return {};
  const auto* in = reinterpret_cast<LPCWSTR>(text.data());
  const int length = static_cast<int>(text.size());
  const int size = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, in,
                                   length, nullptr, 0, nullptr, nullptr, 0);
  if (size <= 0) return std::u16string(text);
  std::u16string out(static_cast<std::size_t>(size), u'\0');
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, in, length,
                  reinterpret_cast<LPWSTR>(out.data()), size, nullptr, nullptr, 0);
  return out;
}

bool is_cased_letter(char16_t c) {
  WORD type = 0;
  const auto unit = static_cast<wchar_t>(c);
  return ::GetStringTypeW(CT_CTYPE1, &unit, 1, &type) && (type & (C1_UPPER | C1_LOWER));
}

}  // namespace

// The system maps one unit to one unit; the two mappings that depend on length or context are done
// here, as full Unicode lower-casing has them: U+0130 becomes "i" and a combining dot above, and a
// capital sigma that ends a word becomes the final sigma.
std::string to_lower_full(std::string_view utf8) {
  const std::u16string text = utf8_to_utf16(utf8);
  std::u16string out;
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'\u0130' && c != u'\u03A3') continue;
    out += system_lower(std::u16string_view(text).substr(run, i - run));
    if (c == u'\u0130') {
      out += u"i\u0307";
    } else {
      const bool after_letter = i > 0 && is_cased_letter(text[i - 1]);
      const bool before_letter = i + 1 < text.size() && is_cased_letter(text[i + 1]);
      out += after_letter && !before_letter ? u'\u03C2' : u'\u03C3';
    }
    run = i + 1;
  }
  out += system_lower(std::u16string_view(text).substr(run));
  return utf16_to_utf8(out);
}

// The invariant locale's linguistic casing is Unicode's simple mapping. Its file-system casing (and
// CharUpperBuffW) keeps ς, ı, ſ and µ apart from Σ, I, S and Μ, while the upper-case table of an NTFS
// volume, written when it was formatted, may join some of them: the larger mapping joins every pair a
// volume might, so two names it joins are at worst two files refused, never one file written twice.
std::string to_upper_simple(std::string_view utf8) {
  const std::u16string text = utf8_to_utf16(utf8);
  if (text.empty()) return {};
  std::u16string out(text.size(), u'\0');
  const int length = static_cast<int>(text.size());
  const int mapped = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING,
                                     reinterpret_cast<LPCWSTR>(text.data()), length,
                                     reinterpret_cast<LPWSTR>(out.data()), length, nullptr, nullptr, 0);
  if (mapped != length) return utf16_to_utf8(text);
  // A character written as two units stays as it is, as it does on a Windows file system.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0xD800 && text[i] <= 0xDFFF) out[i] = text[i];
  }
  return utf16_to_utf8(out);
}

}  // namespace porvik::platform

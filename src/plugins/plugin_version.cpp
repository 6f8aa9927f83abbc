#include "plugins/plugin_version.h"

#include <algorithm>
#include <compare>
#include <optional>

namespace porvik {

namespace {

// The piece at `index` without its leading zeros ("" is 0), or nullopt when it is not a number.
// Missing pieces are 0. Digits are compared as text, so no version is too long to read.
std::optional<std::string_view> piece(std::string_view version, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const auto dot = version.find('.');
    if (dot == std::string_view::npos) return std::string_view();
    version.remove_prefix(dot + 1);
  }
  const std::string_view text = version.substr(0, version.find('.'));
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return text.substr(std::min(text.find_first_not_of('0'), text.size()));
}

std::size_t piece_count(std::string_view version) {
  return 1 + std::ranges::count(version, '.');
}

}  // namespace

bool is_newer_plugin_version(std::string_view a, std::string_view b) {
  const std::size_t length = std::max(piece_count(a), piece_count(b));
  for (std::size_t i = 0; i < length; ++i) {
    const auto x = piece(a, i);
    const auto y = piece(b, i);
    if (!x || !y) return false;
    if (x->size() != y->size()) return x->size() > y->size();
    if (const auto order = *x <=> *y; order != 0) return order > 0;
  }
  return false;
}

}  // namespace porvik

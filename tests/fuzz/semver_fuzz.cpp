// Semantic versions: what parses prints back to the same text and parses to the same version; the
// release order is a total order (reflexive, antisymmetric, blind to build metadata). The input is
// two versions separated by a line feed.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updates/semver.h"

namespace {

void check_round_trip(std::string_view text, const porvik::SemVer& v) {
  const std::string printed = v.to_string();
  if (printed != text) std::abort();
  const auto again = porvik::parse_semver(printed);
  if (!again || *again != v) std::abort();
  if (porvik::compare_precedence(v, v) != std::strong_ordering::equal) std::abort();
  porvik::SemVer other_build = v;
  other_build.build = {"x"};
  if (porvik::compare_precedence(v, other_build) != std::strong_ordering::equal) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\n');
  const std::string_view first = input.substr(0, split);
  const std::string_view second =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  const auto a = porvik::parse_semver(first);
  if (a) check_round_trip(first, *a);
  // A release version is the same version after its "v"s.
  if (const auto r = porvik::parse_release_version(first)) {
    const auto stripped = first.substr(first.find_first_not_of('v'));
    const auto plain = porvik::parse_semver(stripped);
    if (!plain || *plain != *r) std::abort();
  }
  const auto b = porvik::parse_semver(second);
  if (b) check_round_trip(second, *b);
  if (a && b) {
    const auto ab = porvik::compare_precedence(*a, *b);
    const auto ba = porvik::compare_precedence(*b, *a);
    if (ab != 0 <=> ba) std::abort();
    if (*a == *b && ab != std::strong_ordering::equal) std::abort();
    if (porvik::is_newer(*a, *b) != (ab == std::strong_ordering::greater)) std::abort();
  }
  return 0;
}

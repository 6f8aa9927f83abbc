// JSON read back after writing: a strictly parsed document written compactly parses to the same value
// and writes the same text again, and append_json_string writes every string exactly as to_compact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/json.h"

using porvik::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Any bytes as a string value: the two writers agree, and the text reads back as a string.
  std::string appended;
  porvik::append_json_string(appended, text);
  const std::string dumped = porvik::to_compact(Json(std::string(text)));
  if (appended != dumped) std::abort();
  auto string_back = porvik::parse_json_strict(dumped);
  if (!string_back || !string_back->is_string()) std::abort();

  auto parsed = porvik::parse_json_strict(text);
  if (!parsed) return 0;
  const std::string compact = porvik::to_compact(*parsed);
  auto again = porvik::parse_json_strict(compact);
  if (!again) std::abort();
  if (porvik::to_compact(*again) != compact) std::abort();
  // Numbers may change form (1.0 and 1e0 are one double) but not value: compare the values too.
  if (*again != *parsed) std::abort();
  return 0;
}

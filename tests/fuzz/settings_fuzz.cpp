// settings.json as any program may have left it: the folder it names, when it names one, is
// written back to a record that names the same folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto folder = porvik::sync_folder_from_settings(text);
  if (!folder) return 0;
  const auto again = porvik::sync_folder_from_settings(porvik::settings_json(*folder));
  if (!again || *again != *folder) std::abort();
  return 0;
}

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

// The emulated registry's value files: what a file of a value holds, and the value it reads as.
namespace porvik::platform {

// The file's content for a value: UTF-8 text for the string types, decimal text for the numbers, the
// bytes themselves otherwise.
std::string encode_registry_file(const RegistryValue& value);
// The value a file of that type holds; nothing for a number that is not plain decimal or does not fit.
std::optional<RegistryValue> decode_registry_file(RegistryType type, std::string_view content);

}  // namespace porvik::platform

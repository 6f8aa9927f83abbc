#include "api/env_text.h"

#include "common/utf8.h"
#include "platform/process.h"

namespace porvik {

std::optional<std::string> env_text(const char* name) {
  // Linux hands out the environment as bytes; anything that is not UTF-8 counts as not set.
  auto value = platform::environment_variable(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace porvik

#pragma once

#include "base/dispatcher.h"

namespace porvik {

// Every command the program has: each module's table put together.
CommandTable all_commands();

}  // namespace porvik

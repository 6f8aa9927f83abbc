#pragma once

namespace porvik {

class CommandTable;

// check_for_updates.
void register_update_commands(CommandTable& table);

}  // namespace porvik

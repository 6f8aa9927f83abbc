#pragma once

namespace porvik {

class CommandTable;

// sync_settings, set_sync_folder, local_files, sync_now.
void register_sync_commands(CommandTable& table);

}  // namespace porvik

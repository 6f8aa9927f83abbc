#pragma once

namespace porvik {

class CommandTable;

// sync_settings, set_sync_folder, local_files, sync_now, verify_library, cancel_verify, library_space,
// library_packs, set_pack_kept, move_library, cancel_move.
void register_sync_commands(CommandTable& table);

}  // namespace porvik

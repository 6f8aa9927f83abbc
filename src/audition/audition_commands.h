#pragma once

#include <filesystem>
#include <functional>

namespace porvik {

class CommandTable;

// Audition's state record: where the sounds it may read lie, told by the composition root. Unset, no
// path is inside it and every summary answers null.
struct Audition {
  std::function<std::filesystem::path()> sync_folder;
};

// sound_summaries, player_volume, set_player_volume.
void register_audition_commands(CommandTable& table);

}  // namespace porvik

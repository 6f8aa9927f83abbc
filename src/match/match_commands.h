#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "match/copy_cache.h"

namespace porvik {

class CommandTable;

// Match's state record: the one preview player's latest request (a newer matched_sound ends an older
// render still running) and how much the matched copies may take.
struct Match {
  std::atomic<std::uint64_t> latest_request{0};
  std::uint64_t cache_cap = match::kDefaultCacheCap;
};

// project_setup, set_project_setup, matched_sound, midi_sound, midi_playable.
void register_match_commands(CommandTable& table);

}  // namespace porvik

#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"
#include "match/keys.h"

namespace porvik::match {

// The project the user makes music in: its tempo and key, and whether previews and drags match it.
// Kept beside the player's volume.
struct ProjectSetup {
  double bpm = 120;
  std::optional<MusicalKey> key;
  bool match = false;

  bool operator==(const ProjectSetup&) const = default;
};

// {"bpm": 120.0, "key": null | "F minor", "match": false}
Json project_setup_json(const ProjectSetup& setup);
// The setup from its JSON, or why not: the tempo 40 to 250 BPM (rounded to one decimal), a key of
// the 24 or null, the switch a boolean.
[[nodiscard]] std::expected<ProjectSetup, std::string> project_setup_from(const Json& value);

// The stored setup, or the defaults when there is none or it cannot be read.
ProjectSetup load_project_setup(const std::filesystem::path& config_dir);
[[nodiscard]] std::expected<void, std::string> save_project_setup(const std::filesystem::path& config_dir,
                                                                  const ProjectSetup& setup);

}  // namespace porvik::match

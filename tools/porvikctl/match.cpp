// `porvikctl match SAMPLE_ID [--bpm BPM] [--key KEY]`: a synced sound matched to a project's tempo
// and key, as the desktop program previews and drags it.
#include <cstdio>
#include <string>

#include "commands.h"
#include "core.h"

namespace porvik::cli {

int run_match(const std::string& sample_id, std::optional<double> bpm,
              const std::optional<std::string>& key) {
  auto core = Core::start([](std::string_view, const Json&) {});
  if (!core) {
    std::fprintf(stderr, "%s\n", core.error().c_str());
    return kExitStartup;
  }
  // What is not given comes from the project setup the desktop program keeps.
  auto setup = (*core)->call_value("project_setup");
  if (!setup) {
    std::fprintf(stderr, "%s\n", setup.error().c_str());
    return kExitFailed;
  }
  Json args = Json::object();
  args["sampleId"] = sample_id;
  args["bpm"] = bpm ? Json(*bpm) : (*setup)["bpm"];
  args["key"] = key ? Json(*key) : (*setup)["key"];
  const auto matched = (*core)->call_value("matched_sound", args);
  if (!matched) {
    std::fprintf(stderr, "%s\n", matched.error().c_str());
    return kExitFailed;
  }
  std::printf("%s\n", (*matched)["path"].get<std::string>().c_str());
  const auto applied = (*matched)["applied"].get<std::string>();
  std::fprintf(stderr, "%s\n", applied.empty() ? "Nothing to match: the sound's own file." : applied.c_str());
  return kExitOk;
}

}  // namespace porvik::cli

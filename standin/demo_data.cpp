/*
 * Builds the starting state: a single account whose products are one JSON array, packs first and
 * then plug-ins. The two helpers give each product a "kind" field, so a reader of the mixed array
 * can tell the shapes apart. Every call builds a fresh State, so changing one result leaves later
 * ones untouched.
 */
#include "standin/state.h"

namespace porvik::standin {

namespace {

using json = nlohmann::json;

json pack(std::string_view id, std::string_view code, std::string_view slug, std::string_view title) {
  return {{"kind", "pack"}, {"productId", id}, {"packCode", code}, {"slug", slug}, {"title", title}};
}

json plugin(std::string_view id, std::string_view slug, std::string_view title, std::string_view summary,
            json releases) {
  json product = {
      {"kind", "plugin"}, {"productId", id}, {"slug", slug}, {"title", title}, {"summary", summary}};
  // A null argument leaves the "releases" key out altogether instead of storing null. Emberverb
  // takes this path, while the other two plug-ins carry one entry per platform.
  if (!releases.is_null()) product["releases"] = std::move(releases);
  return product;
}

}  // namespace

State demo_state() {
  Account demo;
  demo.id = "acc_demo";
  demo.email = std::string(kDemoEmail);
  demo.name = "Demo Customer";
  demo.products = json::array({
      pack("prd_pk01", "PK01", "night-drive-drums", "Night Drive Drums"),
      pack("prd_pk02", "PK02", "glass-keys", "Glass Keys"),
      pack("prd_pk03", "PK03", "dust-and-tape", "Dust & Tape Textures"),
      pack("prd_pk04", "PK04", "harbour-lights", "Harbour Lights"),
      plugin("prd_mosswave", "mosswave", "Mosswave Chorus", "A lush analogue-style chorus.",
             json::array({{{"platform", "windows"}, {"version", "1.4.2"}},
                          {{"platform", "linux"}, {"version", "1.4.2"}}})),
      plugin("prd_tiderunner", "tiderunner", "Tiderunner Delay", "Tape delay with a wandering head.",
             json::array({{{"platform", "windows"}, {"version", "2.0.1"}},
                          {{"platform", "linux"}, {"version", "2.0.0"}}})),
      plugin("prd_emberverb", "emberverb", "Emberverb", "A warm plate reverb, coming soon.", nullptr),
  });

  State state;
  state.accounts.push_back(std::move(demo));
  return state;
}

}  // namespace porvik::standin

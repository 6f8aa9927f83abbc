/*
 * Hands one CommandTable to the register function of each module in turn and returns it by value;
 * a new module's commands join it through a call of their own here.
 */
#include "app/commands.h"

#include "api/api_commands.h"
#include "app/app_commands.h"
#include "app/diagnostics.h"
#include "audition/audition_commands.h"
#include "match/match_commands.h"
#include "plugins/plugin_commands.h"
#include "sync/sync_commands.h"
#include "updates/update_commands.h"

namespace porvik {

CommandTable all_commands() {
  CommandTable table;
  register_app_commands(table);
  register_diagnostics_commands(table);
  register_api_commands(table);
  register_sync_commands(table);
  register_audition_commands(table);
  register_match_commands(table);
  register_plugin_commands(table);
  register_update_commands(table);
  return table;
}

}  // namespace porvik

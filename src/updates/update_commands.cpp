/*
 * Registers the asynchronous command that runs one update check with the program's own settings
 * and answers with its outcome.
 */
#include "updates/update_commands.h"

#include "base/dispatcher.h"
#include "updates/update_check.h"

namespace porvik {

void register_update_commands(CommandTable& table) {
  table.add({"check_for_updates", CommandKind::Async, [](const Invocation& inv) -> CommandResult {
               return update_outcome_answer(check_for_update(inv.app()));
             }});
}

}  // namespace porvik

/*
 * Binds the sync commands to the functions that carry them out. A handler checks its arguments
 * and, where it needs one, the session before it calls into the shared Library from the app state,
 * then passes on the value or the error text as its CommandResult. Work that fetches, moves or
 * removes files in bulk is registered as Async, the short queries and the cancel requests as Sync.
 * A cancel command shares nothing with the command it interrupts except that Library.
 */
#include "sync/sync_commands.h"

#include "api/catalogue.h"
#include "api/session.h"
#include "base/app_state.h"
#include "base/dispatcher.h"
#include "common/log.h"
#include "sync/library.h"
#include "sync/local_files.h"
#include "sync/move_library.h"
#include "sync/packs.h"
#include "sync/settings.h"
#include "sync/sync_log.h"
#include "sync/sync_run.h"
#include "sync/verify.h"

namespace porvik {

// The lambdas capture nothing: what a handler needs arrives with its Invocation, so the table may
// outlive this call.
void register_sync_commands(CommandTable& table) {
  table.add({"sync_settings", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               Json answer = Json::object();
               answer["folder"] = sync_settings_folder(inv.state().get<Library>());
               return answer;
             }});
  table.add({"set_sync_folder", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               auto folder = inv.string_arg("folder");
               if (!folder) return std::unexpected(folder.error());
               // Success and failure both go through to_answer, so the call needs no error branch
               // of its own here.
               return to_answer(set_sync_folder(inv.state().get<Library>(), inv.app(), *folder));
             }});
  table.add({"local_files", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               // With a sink the list is written straight into it and the answer only says that it
               // was written; without one the whole text is built in memory and returned.
               if (const TextSink* output = inv.output()) {
                 auto written = write_local_files(inv.state().get<Library>(), *output);
                 if (!written) return std::unexpected(std::move(written.error()));
                 return Answer::written();
               }
               auto text = local_files(inv.state().get<Library>());
               if (!text) return std::unexpected(std::move(text.error()));
               return Answer::compact_text(std::move(*text));
             }});
  table.add({"sync_now", CommandKind::Async, [](const Invocation& inv) -> CommandResult {
               // Checked before run_sync, so a refusal here takes no lock and leaves
               // lib.last_outcome with the line of the run before.
               const auto session = load_session();
               if (!session) return std::unexpected(std::string(kSignInFirstText));
               // Left out, it counts as false, so a plain sync holds back a large removal and
               // reports it as held; the user's agreement has to be sent explicitly.
               const auto remove_departed = inv.bool_arg_or("removeDeparted", false);
               if (!remove_departed) return std::unexpected(remove_departed.error());
               // Only remove_departed is set; the 60 second stall period and the four parallel
               // downloads stay at their defaults.
               SyncOptions options;
               options.remove_departed = *remove_departed;
               auto result = run_sync(inv.state().get<Library>(), inv.app(), *session, options);
               if (!result) return std::unexpected(std::move(result.error()));
               return result->to_json();
             }});
  table.add({"verify_library", CommandKind::Async, [](const Invocation& inv) -> CommandResult {
               const auto session = load_session();
               if (!session) return std::unexpected(std::string(kSignInFirstText));
               // verify_library does not log its start or outcome, so the handler does; run_sync
               // logs both by itself.
               log::info("library check: started");
               auto result = verify_library(inv.state().get<Library>(), inv.app(), *session);
               // Has to come before the error is moved out below, or the log could get an empty
               // text.
               log_verify_outcome(result);
               if (!result) return std::unexpected(std::move(result.error()));
               return result->to_json();
             }});
  table.add({"library_space", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               return library_space(inv.state().get<Library>());
             }});
  table.add({"library_packs", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               return library_packs(inv.state().get<Library>());
             }});
  // Async: turning a pack off removes its files, which may be many.
  table.add({"set_pack_kept", CommandKind::Async, [](const Invocation& inv) -> CommandResult {
               auto pack = inv.string_arg("pack");
               if (!pack) return std::unexpected(pack.error());
               // Has no default, unlike removeDeparted: false removes the pack's files, so a
               // missing value is refused instead of guessed.
               auto keep = inv.bool_arg("keep");
               if (!keep) return std::unexpected(keep.error());
               auto change = set_pack_kept(inv.state().get<Library>(), *pack, *keep);
               if (!change) return std::unexpected(std::move(change.error()));
               return change->to_json();
             }});
  table.add({"move_library", CommandKind::Async, [](const Invocation& inv) -> CommandResult {
               auto folder = inv.string_arg("folder");
               if (!folder) return std::unexpected(folder.error());
               auto moved = move_library(inv.state().get<Library>(), inv.app(), *folder);
               if (!moved) return std::unexpected(std::move(moved.error()));
               return moved->to_json();
             }});
  table.add({"cancel_move", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               cancel_move(inv.state().get<Library>());
               return Json(nullptr);
             }});
  table.add({"cancel_verify", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               // Only a request: the answer is null whether or not a check is running, and the
               // check reports its end through its own command.
               cancel_verify(inv.state().get<Library>());
               return Json(nullptr);
             }});
}

}  // namespace porvik

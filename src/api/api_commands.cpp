/*
 * Binds account and library command names to the functions that answer them. The lambdas unpack
 * what a call needs: the app handle for the stored e-mail, or the shared Pending state through
 * which start, poll and cancel pass the device code. Functions with nothing to report answer null.
 */
#include "api/api_commands.h"

#include "api/catalogue.h"
#include "api/known_account.h"
#include "api/sign_in.h"
#include "base/app_state.h"
#include "base/dispatcher.h"

namespace porvik {

void register_api_commands(CommandTable& table) {
  table.add({"auth_status", CommandKind::Async,
             [](const Invocation& inv) -> CommandResult { return auth_status(inv.app()); }});
  table.add({"known_account", CommandKind::Async,
             [](const Invocation& inv) -> CommandResult { return known_account(inv.app()); }});
  table.add({"start_sign_in", CommandKind::Async, [](const Invocation& inv) -> CommandResult {
               return start_sign_in(inv.state().get<Pending>());
             }});
  table.add({"poll_sign_in", CommandKind::Async, [](const Invocation& inv) -> CommandResult {
               auto& pending = inv.state().get<Pending>();
               auto polled = poll_sign_in(pending);
               // A failed poll stops at the first test, before the result is dereferenced. A
               // signedIn result carries an email string in every case, so reading it as a string
               // holds.
               if (polled && (*polled)["status"] == "signedIn")
                 remember_email(inv.app(), (*polled)["email"].get<std::string>());
               return polled;
             }});
  table.add({"cancel_sign_in", CommandKind::Sync, [](const Invocation& inv) -> CommandResult {
               cancel_sign_in(inv.state().get<Pending>());
               return Json(nullptr);
             }});
  table.add({"sign_out", CommandKind::Async, [](const Invocation& inv) -> CommandResult {
               sign_out(inv.app());
               return Json(nullptr);
             }});
  table.add({"library", CommandKind::Async, [](const Invocation&) -> CommandResult { return library(); }});
}

}  // namespace porvik

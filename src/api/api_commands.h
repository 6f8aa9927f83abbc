#pragma once

namespace porvik {

class CommandTable;

// start_sign_in, poll_sign_in, cancel_sign_in, auth_status, known_account, sign_out, library.
void register_api_commands(CommandTable& table);

}  // namespace porvik

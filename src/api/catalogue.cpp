/*
 * Fetches the account's library with the stored session, turning a failure into text for the user.
 */
#include "api/catalogue.h"

#include "api/api_client.h"
#include "api/session.h"

namespace porvik {

std::expected<Json, std::string> library() {
  const auto session = load_session();
  if (!session) return std::unexpected(kSignInFirstText);
  auto catalogue = api_request(session->token, "/library");
  if (!catalogue) {
    // Only a 401 drops the session; after other failures it can be tried again.
    if (catalogue.error().is_signed_out()) clear_session();
    return std::unexpected(catalogue.error().text());
  }
  return std::move(*catalogue);
}

}  // namespace porvik

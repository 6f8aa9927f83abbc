// The signed-in account: who it is and the products it owns.
#include "standin/modules.h"
#include "standin/server.h"

namespace porvik::standin {

// Both handlers capture the service by reference, so it must outlive the server. When authorise
// yields no account they return at once and add nothing to the response that call was given.
void register_account_routes(Service& service, httplib::Server& http) {
  http.Get("/api/me", [&service](const httplib::Request& req, httplib::Response& res) {
    const auto account = service.authorise(req, res);
    if (!account) return;
    Service::reply(res, 200, {{"email", account->email}, {"name", account->name}});
  });
  http.Get("/api/library", [&service](const httplib::Request& req, httplib::Response& res) {
    const auto account = service.authorise(req, res);
    if (!account) return;
    Service::reply(res, 200, {{"products", account->products}});
  });
}

}  // namespace porvik::standin

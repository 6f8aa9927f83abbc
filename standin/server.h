#pragma once

// The stand-in Velmora service: a small HTTP server on loopback that keeps the service's API
// contract, for the demo (scripts/run) and for tests, which start it in-process on an ephemeral port.
//
// Interface (kept stable; route modules and tests build on it):
//   Server          owns the HTTP listener, the shared State and the fault switches. start() binds
//                   127.0.0.1 (port 0 picks a free one); api_url() is what PORVIK_API_URL gets.
//   Service         what a route module sees: the State behind one mutex, the base URL, the clock,
//                   and the helpers every route needs (authorise, JSON in and out).
//   register_*_routes(Service&, httplib::Server&)
//                   one per module file; modules.cpp lists them (see README.md).
//   Faults          per API path: a given status and body, a delay, a request never answered, a
//                   reply without end or one cut off mid-body; from the first request or a later one.
//   requests()      every request the server received, for checks of what went over the wire.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standin/releases.h"
#include "standin/state.h"

namespace porvik::standin {

using json = nlohmann::json;
using TimePoint = std::chrono::steady_clock::time_point;

inline constexpr std::string_view kApiPrefix = "/api";

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  // Every new device code is approved for the demo account at once (scripted runs).
  bool auto_approve = false;
  // How long a device code lives and how often it may be polled.
  std::chrono::seconds code_lifetime{600};
  std::chrono::seconds poll_interval{5};
  // Members that replace or add to those of every /device/code reply: what a service that sends odd
  // addresses, intervals or lifetimes answers (the code itself stays a real one).
  json code_reply = json::object();
  // The service's clock; tests move it to expire codes without waiting.
  std::function<TimePoint()> now = [] { return std::chrono::steady_clock::now(); };
  // Also serve every route over https on a port of its own (0: any free one) with this certificate:
  // the media host's side, where the program fetches its release manifest.
  struct Tls {
    std::string cert_file;
    std::string key_file;
    int port = 0;
  };
  std::optional<Tls> tls;
  // Also serve every route on another loopback address (any free port): the other host a redirect
  // may lead to (a download link handed on to a mirror).
  bool mirror = false;
  // The release on offer at /porvik/latest.json (releases.h); none: the manifest answers 204.
  std::shared_ptr<ReleaseShelf> releases;
  // When set, every secret the service hands out begins with it, so a test can look for any of them
  // where none may be: device codes, session tokens, and a query "?signature={marker}..." on every
  // sound's download link, as a real service's signed links carry. (An installer's link stays bare: the
  // program finds its signature by adding ".minisig" to the link.)
  std::string secret_marker;
};

// What a request to an API path (without the /api prefix) gets instead of its normal answer.
struct Fault {
  std::optional<int> status;  // answer this status with `body` ...
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // ... after this wait (alone: then the normal answer)
  bool never_answer = false;           // read the request, then hold the connection open
  // Answer `status` (200 when unset) with `body` and then `filler` without end and without a declared
  // length, until the client goes away.
  bool endless = false;
  std::string filler = " ";
  // Declare the whole `body`'s length but send only this many bytes of it, then close the connection.
  std::optional<std::size_t> cut_after;
  // The first this many requests to the path get their normal answer: a fault that begins mid-run.
  int pass_first = 0;
};

inline constexpr std::string_view kMirrorHost = "127.0.0.2";

// One request as it arrived, for checks on what the client sent.
struct RecordedRequest {
  std::string method;
  std::string path;  // full path, query excluded
  httplib::Headers headers;
  std::string body;     // empty for a request that a fault answered: its body is never read
  int client_port = 0;  // the client's end of the connection that carried it

  std::optional<std::string> header(const std::string& name) const;
};

// What route modules work with. All state sits behind one mutex, taken for one short step.
class Service {
 public:
  Service(Options options, std::function<std::string()> base_url,
          std::function<std::string()> mirror_url = {})
      : options_(std::move(options)), base_url_(std::move(base_url)), mirror_url_(std::move(mirror_url)) {}

  template <typename Fn>
  decltype(auto) with_state(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(state_);
  }

  const Options& options() const { return options_; }
  TimePoint now() const { return options_.now(); }
  // http://127.0.0.1:PORT, without the /api prefix.
  std::string base_url() const { return base_url_(); }
  // The query of a signed download link: empty unless Options::secret_marker is set.
  std::string signed_query() const {
    return options_.secret_marker.empty() ? std::string()
                                          : "?signature=" + options_.secret_marker + "sig&expires=900";
  }
  // http://127.0.0.2:PORT with Options::mirror, else empty.
  std::string mirror_url() const { return mirror_url_ ? mirror_url_() : std::string(); }

  // The account the bearer token authorises, or nothing after answering 401 itself.
  std::optional<Account> authorise(const httplib::Request& req, httplib::Response& res);
  // The body as a JSON object, or nothing after answering 400 itself.
  static std::optional<json> json_body(const httplib::Request& req, httplib::Response& res);
  static void reply(httplib::Response& res, int status, const json& body);
  static void reply_error(httplib::Response& res, int status, std::string_view error);

 private:
  Options options_;
  std::function<std::string()> base_url_;
  std::function<std::string()> mirror_url_;
  std::mutex mutex_;
  State state_;
};

class Server {
 public:
  explicit Server(Options options = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Binds and starts serving on a thread of its own; the error says why it could not bind.
  [[nodiscard]] std::expected<void, std::string> start();
  // Releases requests held by faults, stops listening and joins the thread.
  void stop();

  int port() const { return port_; }
  std::string base_url() const;               // http://127.0.0.1:PORT
  std::string api_url() const;                // http://127.0.0.1:PORT/api
  int tls_port() const { return tls_port_; }  // 0 without Options::tls
  std::string tls_base_url() const;           // https://127.0.0.1:PORT
  std::string mirror_base_url() const;        // http://127.0.0.2:PORT; empty without Options::mirror

  Service& service() { return *service_; }
  // The listener itself, for a test that adds an ad-hoc route before start().
  httplib::Server& http() { return http_; }

  // Faults by API path ("/me", "/device/token"); they last until cleared.
  void set_fault(const std::string& api_path, Fault fault);
  void clear_faults();

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

 private:
  httplib::Server::HandlerResponse before_routing(const httplib::Request& req, httplib::Response& res);
  // Handlers and routes, the same on the http and the https listener.
  void configure(httplib::Server& http);
  // Waits up to `d`; false when the server is stopping.
  bool wait_unless_stopping(std::chrono::milliseconds d);

  Options options_;
  int port_ = 0;
  std::unique_ptr<Service> service_;
  httplib::Server http_;
  std::thread thread_;
  std::unique_ptr<httplib::SSLServer> https_;
  std::thread https_thread_;
  int tls_port_ = 0;
  std::unique_ptr<httplib::Server> mirror_;
  std::thread mirror_thread_;
  int mirror_port_ = 0;

  mutable std::mutex mutex_;  // faults, requests, stopping
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::map<std::string, Fault> faults_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace porvik::standin

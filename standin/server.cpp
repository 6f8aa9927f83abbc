/*
 * Runs up to three listeners (http, https and a mirror address) that share one Service, one fault
 * table and one request log. A request first passes before_routing, which logs it and may answer
 * it with a fault; otherwise its route runs, and the post-routing handler then adds the body to
 * the log entry. The Server's mutex guards faults, log and stopping flag, while the State has the
 * Service's own. The constructor registers the routes, start() binds and starts a thread per
 * listener, and stop() wakes requests held by faults before it joins those threads.
 */
#include "standin/server.h"

#include "standin/modules.h"

namespace porvik::standin {

namespace {

// "Bearer abc" gives "abc". A missing header or another scheme gives an empty token, which
// authorise() looks up like any other.
std::string bearer_token(const httplib::Request& req) {
  const std::string value = req.get_header_value("Authorization");
  constexpr std::string_view kScheme = "Bearer ";
  return value.starts_with(kScheme) ? value.substr(kScheme.size()) : std::string();
}

// The key faults are set under: the API path without its prefix, or the whole path otherwise.
std::string fault_key(const std::string& path) {
  // "/api/me" becomes "/me", keeping its slash, while "/porvik/latest.json" stays whole. Requiring
  // the slash after the prefix keeps a path such as "/apiary" from being cut.
  if (path.starts_with(std::string(kApiPrefix) + "/")) return path.substr(kApiPrefix.size());
  return path;
}

// A listener's stop() does nothing until its loop has started, so a server stopped right after
// starting would never end; start() returns only once the loop runs.
void wait_until_running(const httplib::Server& http) {
  for (int i = 0; i < 5000 && !http.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The record of the request this server thread is handling.
thread_local long t_recording = -1;

// The library adds these to the request's headers itself; left in, they would look like something
// the client had sent.
bool is_connection_detail(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

// httplib::Headers ignores case when it looks up a name. An absent header gives nothing, which
// differs from a header sent with an empty value.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  const auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::optional<Account> Service::authorise(const httplib::Request& req, httplib::Response& res) {
  const std::string token = bearer_token(req);
  // The account is copied while the lock is held, because the device and owner pointers lead into
  // the State and must not be used once with_state returns. An unknown token and a device without
  // an account both end in the 401.
  auto account = with_state([&](State& state) -> std::optional<Account> {
    const Device* device = state.device_by_token(token);
    if (!device) return std::nullopt;
    const Account* owner = state.account(device->account_id);
    return owner ? std::optional<Account>(*owner) : std::nullopt;
  });
  if (!account) reply_error(res, 401, "This computer is not signed in.");
  return account;
}

std::optional<json> Service::json_body(const httplib::Request& req, httplib::Response& res) {
  // Without exceptions a parse failure yields a discarded value, which is no object, so broken
  // text and valid JSON such as [1] get the same 400.
  json body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) {
    reply_error(res, 400, "The request body must be a JSON object.");
    return std::nullopt;
  }
  return body;
}

void Service::reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void Service::reply_error(httplib::Response& res, int status, std::string_view error) {
  reply(res, status, json{{"error", error}});
}

Server::Server(Options options) : options_(std::move(options)) {
  // The addresses are passed as callbacks because the ports are still 0 here and become known in
  // start().
  service_ = std::make_unique<Service>(
      options_, [this] { return base_url(); }, [this] { return mirror_base_url(); });
  service_->with_state([](State& state) { state = demo_state(); });
  // Registers routes that refer to *service_, so the service has to exist first.
  configure(http_);
  if (options_.tls) {
    https_ =
        std::make_unique<httplib::SSLServer>(options_.tls->cert_file.c_str(), options_.tls->key_file.c_str());
    // Without the library's SO_REUSEPORT: a second stand-in on a fixed port must fail to start rather
    // than silently share the port's connections.
    https_->set_socket_options([](socket_t sock) {
      int yes = 1;
      // Lets a fixed port be bound again soon after a restart, while old connections still linger
      // in TIME_WAIT.
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    configure(*https_);
  }
  if (options_.mirror) {
    mirror_ = std::make_unique<httplib::Server>();
    configure(*mirror_);
  }
}

void Server::configure(httplib::Server& http) {
  // A connection serves as many requests as a content network's front would (nginx's default),
  // not the library's five, so a client that keeps its connections open can show it.
  http.set_keep_alive_max_count(1000);
  http.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return before_routing(req, res); });
  // The body is read only after the pre-routing step; the post-routing step, which runs on the
  // same thread before the answer goes out, completes the record.
  http.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    // Negative means that this thread has no record waiting for its body.
    if (t_recording < 0) return;
    std::lock_guard lock(mutex_);
    // clear_requests() may have emptied the log while the handler ran; the bounds check then drops
    // the body.
    if (static_cast<std::size_t>(t_recording) < requests_.size()) requests_[t_recording].body = req.body;
    // Server threads go on to other requests, so the mark must not outlive this one.
    t_recording = -1;
  });
  // An unknown API path answers like the service does; a fault's own answer is left as it is.
  http.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (res.status != 404 || !res.body.empty() || !req.path.starts_with(kApiPrefix)) return;
    {
      std::lock_guard lock(mutex_);
      // A fault of status 404 with an empty body looks just like an unknown path here; its entry
      // in the table tells them apart.
      if (faults_.contains(fault_key(req.path))) return;
    }
    Service::reply_error(res, 404, "Not found.");
  });
  http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    Service::reply_error(res, 500, "The stand-in service failed.");
  });
  // Runs once per listener with the same Service, so a change made over http is visible over https
  // and on the mirror.
  for (const auto& module : modules()) module.register_routes(*service_, http);
}

Server::~Server() {
  // Destroying a std::thread that is still joinable ends the program, so the threads are joined
  // before the members go.
  stop();
}

std::expected<void, std::string> Server::start() {
  // A fixed port reports success as a bool, mapped here to the port or -1 so that both ways share
  // one check.
  const int port = options_.port == 0
                       ? http_.bind_to_any_port(options_.host)
                       : (http_.bind_to_port(options_.host, options_.port) ? options_.port : -1);
  if (port <= 0)
    return std::unexpected("cannot listen on " + options_.host + ":" + std::to_string(options_.port));
  // Set before the loop starts, so that the first request already sees the right base_url().
  port_ = port;
  // Connections made before the loop runs wait in the listen backlog.
  thread_ = std::thread([this] { http_.listen_after_bind(); });
  wait_until_running(http_);
  if (https_) {
    // From here on an error return leaves the listeners started so far running; stop() or the
    // destructor ends them.
    if (!https_->is_valid())
      return std::unexpected("cannot load the TLS certificate " + options_.tls->cert_file);
    const int tls_port =
        options_.tls->port == 0
            ? https_->bind_to_any_port(options_.host)
            : (https_->bind_to_port(options_.host, options_.tls->port) ? options_.tls->port : -1);
    if (tls_port <= 0) {
      return std::unexpected("cannot listen on " + options_.host + ":" + std::to_string(options_.tls->port));
    }
    tls_port_ = tls_port;
    https_thread_ = std::thread([this] { https_->listen_after_bind(); });
    wait_until_running(*https_);
  }
  if (mirror_) {
    const int mirror_port = mirror_->bind_to_any_port(std::string(kMirrorHost));
    if (mirror_port <= 0) return std::unexpected("cannot listen on " + std::string(kMirrorHost));
    mirror_port_ = mirror_port;
    mirror_thread_ = std::thread([this] { mirror_->listen_after_bind(); });
    wait_until_running(*mirror_);
  }
  return {};
}

void Server::stop() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex, so a thread between testing the flag and falling asleep cannot miss
    // the notification.
    stopping_ = true;
  }
  // Has to come before the joins: a listener's loop ends only after its worker threads, and one of
  // those may be waiting inside a fault.
  stopping_changed_.notify_all();
  // Skips a listener that was never started and makes a second stop() harmless, as when the
  // destructor follows an explicit call.
  if (thread_.joinable()) {
    http_.stop();
    thread_.join();
  }
  if (https_thread_.joinable()) {
    https_->stop();
    https_thread_.join();
  }
  if (mirror_thread_.joinable()) {
    mirror_->stop();
    mirror_thread_.join();
  }
}

std::string Server::base_url() const {
  return "http://" + options_.host + ":" + std::to_string(port_);
}
std::string Server::api_url() const {
  return base_url() + std::string(kApiPrefix);
}
std::string Server::tls_base_url() const {
  return "https://" + options_.host + ":" + std::to_string(tls_port_);
}
std::string Server::mirror_base_url() const {
  // Also empty before start() has bound the mirror, even when Options::mirror is set.
  return mirror_port_ == 0 ? std::string()
                           : "http://" + std::string(kMirrorHost) + ":" + std::to_string(mirror_port_);
}

// The key must have the form fault_key() returns: "/me" for an API path, the full path for others.
// An entry under "/api/me" would never match. Setting a path again replaces its fault, including
// what is left of pass_first.
void Server::set_fault(const std::string& api_path, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[api_path] = std::move(fault);
}

// Requests already in a fault work on their own copy, so one held by never_answer stays held until
// stop().
void Server::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<RecordedRequest> Server::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void Server::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool Server::wait_unless_stopping(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  // wait_for returns the flag's value, so the result is true when the whole time passed. The mutex
  // is free during the wait, and other requests go on.
  return !stopping_changed_.wait_for(lock, d, [this] { return stopping_; });
}

httplib::Server::HandlerResponse Server::before_routing(const httplib::Request& req, httplib::Response& res) {
  RecordedRequest recorded{req.method, req.path, {}, {}, req.remote_port};
  for (const auto& [name, value] : req.headers) {
    if (!is_connection_detail(name)) recorded.headers.emplace(name, value);
  }
  std::optional<Fault> fault;
  {
    std::lock_guard lock(mutex_);
    // The index the new record is about to get: with four in the log it is 4. The lock covers the
    // push as well, so no other thread can take that place in between.
    t_recording = static_cast<long>(requests_.size());
    requests_.push_back(std::move(recorded));
    if (auto it = faults_.find(fault_key(req.path)); it != faults_.end()) {
      // With pass_first 2, the first two requests are counted down and answered normally, and the
      // third gets the fault.
      if (it->second.pass_first > 0) {
        --it->second.pass_first;
      } else {
        // A copy, so that waiting and answering need no lock and clear_faults() cannot pull the
        // fault away.
        fault = it->second;
      }
    }
  }
  if (!fault) return httplib::Server::HandlerResponse::Unhandled;

  // The kinds are tried in this order: never_answer wins over a delay, the delay comes before
  // whatever answer follows, and endless wins over cut_after.
  if (fault->never_answer) {
    std::unique_lock lock(mutex_);
    stopping_changed_.wait(lock, [this] { return stopping_; });
    res.status = 503;
    return httplib::Server::HandlerResponse::Handled;
  }
  if (fault->delay.count() > 0 && !wait_unless_stopping(fault->delay)) {
    res.status = 503;
    return httplib::Server::HandlerResponse::Handled;
  }
  if (fault->endless) {
    res.status = fault->status.value_or(200);
    auto block = std::make_shared<std::string>();
    // Repeats the filler up to at least 65536 bytes, so each write carries a large block: a filler
    // of 3 bytes gives 65538. An empty filler would never grow the block, hence the space.
    while (block->size() < (std::size_t{1} << 16))
      *block += fault->filler.empty() ? std::string(" ") : fault->filler;
    // The library calls this after before_routing has returned, and keeps calling it until it
    // gives false, so body and block live in shared pointers.
    res.set_chunked_content_provider(fault->content_type,
                                     [this, first = std::make_shared<std::string>(fault->body), block](
                                         std::size_t, httplib::DataSink& sink) {
                                       if (!first->empty()) {
                                         if (!sink.write(first->data(), first->size())) return false;
                                         // Clearing marks the body as sent; later calls write just
                                         // filler.
                                         first->clear();
                                       }
                                       {
                                         std::lock_guard lock(mutex_);
                                         // Tested before each block, so stop() can end a stream
                                         // whose client keeps reading.
                                         if (stopping_) return false;
                                       }
                                       return sink.write(block->data(), block->size());
                                     });
    return httplib::Server::HandlerResponse::Handled;
  }
  // A fault with just a delay ends here, and the route gives its normal answer.
  if (!fault->status) return httplib::Server::HandlerResponse::Unhandled;
  res.status = *fault->status;
  if (fault->cut_after) {
    // The declared length promises the whole body; the connection closes after the first part.
    auto body = std::make_shared<std::string>(std::move(fault->body));
    // With a body of 100 bytes and a cut at 40, 100 is declared, the first call sends 40, and the
    // next, at offset 40, returns false, which closes the connection. A cut beyond the body's size
    // sends the whole body.
    res.set_content_provider(
        body->size(), fault->content_type,
        [body, cut = *fault->cut_after](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset >= cut) return false;
          return sink.write(body->data() + offset, std::min(cut, body->size()) - offset);
        });
    return httplib::Server::HandlerResponse::Handled;
  }
  if (!fault->body.empty()) res.set_content(fault->body, fault->content_type);
  return httplib::Server::HandlerResponse::Handled;
}

}  // namespace porvik::standin

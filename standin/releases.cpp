// The media host's release routes: /porvik/latest.json and /porvik/releases/<archive>, plus
// /_standin/releases to switch scenarios from a script. Signatures are minisign's format, made here
// with the release key (a minisign secret key without a password) so that every scenario can be
// produced on the spot.
#include "standin/releases.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <vector>

#include "crypto/signed_fields.h"
#include "plugins/installer_claim.h"
#include "standin/minisign_signer.h"
#include "standin/modules.h"
#include "standin/server.h"

namespace porvik::standin {

namespace {

constexpr std::string_view kManifestPath = "/porvik/latest.json";
// Ends in a slash because both users append to it directly: the route adds a pattern, the manifest
// adds the archive name.
constexpr std::string_view kReleasesPrefix = "/porvik/releases/";
constexpr std::string_view kPubDate = "2026-11-01T12:00:00Z";

// Both lookups below read this table, so a scenario without a row could not be chosen by name and
// would be reported with an empty one.
constexpr std::pair<ReleaseScenario, std::string_view> kScenarioNames[] = {
    {ReleaseScenario::Newer, "newer"},
    {ReleaseScenario::NewerDynamic, "newer-dynamic"},
    {ReleaseScenario::Legacy, "legacy"},
    {ReleaseScenario::Current, "current"},
    {ReleaseScenario::Older, "older"},
    {ReleaseScenario::NoContent, "no-content"},
    {ReleaseScenario::ServerError, "server-error"},
    {ReleaseScenario::WrongKey, "wrong-key"},
    {ReleaseScenario::OtherVersion, "other-version"},
    {ReleaseScenario::NoVersion, "no-version"},
    {ReleaseScenario::PluginSignature, "plugin-signature"},
    {ReleaseScenario::BadSignature, "bad-signature"},
    {ReleaseScenario::OtherPlatform, "other-platform"},
    {ReleaseScenario::BadDate, "bad-date"},
};

}  // namespace

// The match is exact and case-sensitive: "newer" is found, while "Newer" and the empty string give
// nothing, which the POST route answers with 400.
std::optional<ReleaseScenario> release_scenario_named(std::string_view name) {
  for (const auto& [scenario, text] : kScenarioNames) {
    if (text == name) return scenario;
  }
  return std::nullopt;
}

std::string_view release_scenario_name(ReleaseScenario scenario) {
  for (const auto& [s, text] : kScenarioNames) {
    if (s == scenario) return text;
  }
  return {};
}

std::expected<std::shared_ptr<ReleaseShelf>, std::string> ReleaseShelf::create(Settings settings) {
  // The key text is parsed first, so a key that cannot be read returns its error before any shelf
  // exists.
  auto signer = MinisignSigner::from_secret_key(settings.secret_key_text);
  if (!signer) return std::unexpected(signer.error());
  // The constructor is private, which std::make_shared could not reach, hence the plain new.
  std::shared_ptr<ReleaseShelf> shelf(new ReleaseShelf());
  // The live scenario is kept apart from settings_, which nothing writes after create(). That is
  // why the version and archive can be read without the mutex, while scenario_ needs it.
  shelf->scenario_ = settings.scenario;
  shelf->settings_ = std::move(settings);
  shelf->release_key_ = std::make_shared<const MinisignSigner>(std::move(*signer));
  // Made once per shelf, so all WrongKey answers of one run carry the same foreign key.
  shelf->other_key_ = std::make_shared<const MinisignSigner>(MinisignSigner::throwaway());
  return shelf;
}

// Takes effect with the next manifest; one already being built keeps the scenario it read at its
// start.
void ReleaseShelf::set_scenario(ReleaseScenario scenario) {
  std::lock_guard lock(mutex_);
  scenario_ = scenario;
}

ReleaseScenario ReleaseShelf::scenario() const {
  std::lock_guard lock(mutex_);
  return scenario_;
}

ReleaseShelf::Counts ReleaseShelf::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

// Follows settings_.version whatever the scenario: with the defaults it is
// VelmoraPorvik-0.3.0-linux-x86_64.zip, even when the manifest offers 0.2.0 or 0.1.0.
std::string ReleaseShelf::archive_name() const {
  return fmt::format("VelmoraPorvik-{}-linux-x86_64.zip", settings_.version);
}

std::optional<std::string> ReleaseShelf::archive(std::string_view name) const {
  // A request for another name returns before the counter, so downloads counts just the requests
  // that got the archive.
  if (name != archive_name()) return std::nullopt;
  std::lock_guard lock(mutex_);
  ++counts_.downloads;
  return settings_.archive;
}

ReleaseShelf::Reply ReleaseShelf::manifest(std::string_view media_base) const {
  // Counting and reading the scenario are one locked step, and the rest uses this copy. A switch
  // halfway cannot mix two scenarios in one answer, and signing does not hold the lock. The 204
  // and 500 answers count as well.
  const ReleaseScenario now = [this] {
    std::lock_guard lock(mutex_);
    ++counts_.manifests;
    return scenario_;
  }();
  using S = ReleaseScenario;
  if (now == S::NoContent) return {204, "", "text/plain"};
  if (now == S::ServerError) return {500, R"({"error":"The release service failed."})"};

  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::string file_fields = fmt::format("timestamp:{}\tfile:{}", seconds, archive_name());
  // The version the manifest offers, and the one its signature is made for.
  const std::string& version = now == S::Current ? settings_.running_version
                               : now == S::Older ? settings_.older_version
                                                 : settings_.version;
  // Equal to the offered version except in OtherVersion, where the defaults offer 0.3.0 but sign
  // for 0.3.1. Both names are references into settings_, not copies.
  const std::string& signed_version = now == S::OtherVersion ? settings_.other_version : version;

  const MinisignSigner& signer = now == S::WrongKey ? *other_key_ : *release_key_;
  const bool legacy = now == S::Legacy;
  // A release is signed for its version and nothing else (crypto/signed_fields.h).
  std::string comment = fmt::format("{}\t{}{}", file_fields, crypto::kVersionField, signed_version);
  // Leaves just the timestamp and file fields, so the signature itself still verifies but vouches
  // for no version.
  if (now == S::NoVersion) comment = file_fields;
  if (now == S::PluginSignature) {
    // The release key signs plug-in installers too, so here the key is right and the trusted
    // comment alone shows that the signature was made for something else.
    comment = fmt::format("{}\t{}", installer_trusted_comment({"porvik", version, "linux"}), file_fields);
  }
  // archive() still serves the unchanged bytes, so in BadSignature the key and the version field
  // are right and the mismatch shows when the signature is checked against the download.
  const std::string signed_bytes =
      now == S::BadSignature ? settings_.archive + "tampered" : settings_.archive;
  // link_query is appended as it is and must bring its own "?"; when empty, the link ends with the
  // archive name.
  const nlohmann::json entry = {
      {"url", fmt::format("{}{}{}{}", media_base, kReleasesPrefix, archive_name(), settings_.link_query)},
      {"signature", base64(signer.sign(signed_bytes, comment, legacy))},
  };

  // The "v" appears just here: the manifest says "v0.3.0" while the signed comment carries
  // "0.3.0", so a client has to drop the prefix before comparing the two.
  nlohmann::json body = {
      {"version", "v" + version},
      {"notes", "Bug fixes and a calmer tray icon."},
      {"pub_date", now == S::BadDate ? "yesterday" : std::string(kPubDate)},
  };
  if (now == S::NewerDynamic) {
    body["url"] = entry["url"];
    body["signature"] = entry["signature"];
  } else if (now == S::OtherPlatform) {
    body["platforms"] = {{"darwin-aarch64", entry}};
  } else {
    // The keys share one entry, so a lookup for Windows or macOS also leads to the Linux archive.
    body["platforms"] = {{"linux-x86_64-zip", entry},
                         {"linux-x86_64", entry},
                         {"windows-x86_64-nsis", entry},
                         {"darwin-aarch64", entry}};
  }
  return {200, body.dump(), "application/json"};
}

// The handlers keep a reference to the service, which therefore has to outlive the listener they
// are registered on.
void register_release_routes(Service& service, httplib::Server& http) {
  http.Get(std::string(kManifestPath), [&service](const httplib::Request& req, httplib::Response& res) {
    const auto& shelf = service.options().releases;
    if (!shelf) {
      res.status = 204;  // no release on offer: nothing is newer
      return;
    }
    // Only the https listener's answers are used; its address is the one the client asked.
    const auto reply = shelf->manifest("https://" + req.get_header_value("Host"));
    res.status = reply.status;
    // The 204 reply has an empty body and so gets no content type either.
    if (!reply.body.empty()) res.set_content(reply.body, reply.content_type);
  });

  // The group takes the rest of the path, further slashes included, and archive() decides whether
  // it is a known name. The query is not part of the matched path, so a link with link_query still
  // finds its archive.
  http.Get(std::string(kReleasesPrefix) + "(.+)",
           [&service](const httplib::Request& req, httplib::Response& res) {
             const auto& shelf = service.options().releases;
             // A missing shelf and an unknown name both end as an empty optional and share the 404
             // below.
             auto bytes = shelf ? shelf->archive(req.matches[1].str()) : std::nullopt;
             if (!bytes) {
               res.status = 404;
               res.set_content("Not found", "text/plain");
               return;
             }
             res.set_content(*bytes, "application/zip");
           });

  http.Get("/_standin/releases", [&service](const httplib::Request&, httplib::Response& res) {
    const auto& shelf = service.options().releases;
    if (!shelf) return Service::reply_error(res, 404, "No release on offer.");
    const auto counts = shelf->counts();
    Service::reply(res, 200,
                   {{"scenario", release_scenario_name(shelf->scenario())},
                    {"manifests", counts.manifests},
                    {"downloads", counts.downloads}});
  });

  http.Post("/_standin/releases", [&service](const httplib::Request& req, httplib::Response& res) {
    auto body = Service::json_body(req, res);
    if (!body) return;
    const auto& shelf = service.options().releases;
    const auto it = body->find("scenario");
    // The type is checked before get(), so a missing or non-string member becomes an empty
    // optional instead of an exception and a 500.
    const auto scenario =
        it != body->end() && it->is_string() ? release_scenario_named(it->get<std::string>()) : std::nullopt;
    // Tested before anything changes, so a refused request leaves the current scenario in place.
    if (!shelf || !scenario)
      return Service::reply_error(res, 400, "Unknown scenario or no release on offer.");
    shelf->set_scenario(*scenario);
    Service::reply(res, 200, {{"scenario", release_scenario_name(*scenario)}});
  });
}

}  // namespace porvik::standin

// The media host's release routes: /porvik/latest.json and /porvik/releases/<archive>, plus
// /_standin/releases to switch scenarios from a script. Signatures are minisign's format, made here
// with the release key (a minisign secret key without a password) so that every scenario can be
// produced on the spot.
#include "standin/releases.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "standin/modules.h"
#include "standin/server.h"

namespace porvik::standin {

namespace {

constexpr std::string_view kManifestPath = "/porvik/latest.json";
constexpr std::string_view kReleasesPrefix = "/porvik/releases/";
constexpr std::string_view kPubDate = "2026-11-01T12:00:00Z";

constexpr std::pair<ReleaseScenario, std::string_view> kScenarioNames[] = {
    {ReleaseScenario::Newer, "newer"},
    {ReleaseScenario::NewerDynamic, "newer-dynamic"},
    {ReleaseScenario::Legacy, "legacy"},
    {ReleaseScenario::Current, "current"},
    {ReleaseScenario::NoContent, "no-content"},
    {ReleaseScenario::ServerError, "server-error"},
    {ReleaseScenario::WrongKey, "wrong-key"},
    {ReleaseScenario::OtherVersion, "other-version"},
    {ReleaseScenario::BadSignature, "bad-signature"},
    {ReleaseScenario::OtherPlatform, "other-platform"},
    {ReleaseScenario::BadDate, "bad-date"},
};

struct PkeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> unbase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - (text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0));
  return out;
}

std::string blake2b512(std::string_view data) {
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_blake2b512(),
             nullptr);
  digest.resize(size);
  return digest;
}

std::string ed25519_sign(EVP_PKEY* key, std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string signature(64, '\0');
  std::size_t size = signature.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    return {};
  }
  return signature;
}

std::string_view second_line(std::string_view text) {
  const auto first_end = text.find('\n');
  if (first_end == std::string_view::npos) return {};
  std::string_view line = text.substr(first_end + 1);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

struct ReleaseShelf::Signer {
  std::string key_id;  // 8 bytes
  Pkey key;

  // minisign's secret-key layout: algorithm, KDF, checksum algorithm, salt, ops and memory limits,
  // then key id, the 64-byte secret key (seed and public key) and a checksum.
  static std::expected<Signer, std::string> from_secret_key(std::string_view file_text) {
    const auto raw = unbase64(second_line(file_text));
    if (!raw || raw->size() != 158 || raw->substr(0, 2) != "Ed") {
      return std::unexpected(std::string("not a minisign secret key"));
    }
    if (raw->substr(2, 2) != std::string(2, '\0')) {
      return std::unexpected(std::string("the secret key has a password; make it with minisign -G -W"));
    }
    Signer signer{raw->substr(54, 8), nullptr};
    signer.key.reset(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                  reinterpret_cast<const unsigned char*>(raw->data() + 62), 32));
    if (!signer.key) return std::unexpected(std::string("the secret key is not an Ed25519 key"));
    return signer;
  }

  // A key no one else has, for signatures the program must reject.
  static Signer throwaway() {
    Signer signer{std::string(8, '\0'), nullptr};
    RAND_bytes(reinterpret_cast<unsigned char*>(signer.key_id.data()), 8);
    EVP_PKEY* key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                   EVP_PKEY_CTX_free);
    if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1) EVP_PKEY_keygen(ctx.get(), &key);
    signer.key.reset(key);
    return signer;
  }

  // The text of a minisign signature file for `data`.
  std::string sign(std::string_view data, const std::string& trusted_comment, bool legacy) const {
    const std::string signature = ed25519_sign(key.get(), legacy ? data : std::string_view(blake2b512(data)));
    const std::string global = ed25519_sign(key.get(), signature + trusted_comment);
    return fmt::format("untrusted comment: signature from the stand-in's release key\n{}\ntrusted comment: {}\n{}\n",
                       base64(std::string(legacy ? "Ed" : "ED") + key_id + signature), trusted_comment,
                       base64(global));
  }
};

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
  auto signer = Signer::from_secret_key(settings.secret_key_text);
  if (!signer) return std::unexpected(signer.error());
  std::shared_ptr<ReleaseShelf> shelf(new ReleaseShelf());
  shelf->scenario_ = settings.scenario;
  shelf->settings_ = std::move(settings);
  shelf->release_key_ = std::make_shared<const Signer>(std::move(*signer));
  shelf->other_key_ = std::make_shared<const Signer>(Signer::throwaway());
  return shelf;
}

void ReleaseShelf::set_scenario(ReleaseScenario scenario) {
  std::lock_guard lock(mutex_);
  scenario_ = scenario;
}

ReleaseScenario ReleaseShelf::scenario() const {
  std::lock_guard lock(mutex_);
  return scenario_;
}

std::string ReleaseShelf::archive_name() const {
  return fmt::format("VelmoraPorvik-{}-linux-x86_64.zip", settings_.version);
}

std::optional<std::string> ReleaseShelf::archive(std::string_view name) const {
  if (name != archive_name()) return std::nullopt;
  return settings_.archive;
}

ReleaseShelf::Reply ReleaseShelf::manifest(std::string_view media_base) const {
  const ReleaseScenario now = scenario();
  using S = ReleaseScenario;
  if (now == S::NoContent) return {204, "", "text/plain"};
  if (now == S::ServerError) return {500, R"({"error":"The release service failed."})"};

  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string file_fields = fmt::format("timestamp:{}\tfile:{}", seconds, archive_name());
  const std::string& signed_version = now == S::OtherVersion ? settings_.other_version : settings_.version;

  const Signer& signer = now == S::WrongKey ? *other_key_ : *release_key_;
  const bool legacy = now == S::Legacy;
  const std::string comment = legacy ? file_fields : fmt::format("{}\tversion:{}", file_fields, signed_version);
  const std::string signed_bytes = now == S::BadSignature ? settings_.archive + "tampered" : settings_.archive;
  const nlohmann::json entry = {
      {"url", fmt::format("{}{}{}", media_base, kReleasesPrefix, archive_name())},
      {"signature", base64(signer.sign(signed_bytes, comment, legacy))},
  };

  const std::string version = now == S::Current ? settings_.running_version : settings_.version;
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
    body["platforms"] = {{"linux-x86_64-zip", entry}, {"linux-x86_64", entry}, {"darwin-aarch64", entry}};
  }
  return {200, body.dump(), "application/json"};
}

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
    if (!reply.body.empty()) res.set_content(reply.body, reply.content_type);
  });

  http.Get(std::string(kReleasesPrefix) + "(.+)", [&service](const httplib::Request& req, httplib::Response& res) {
    const auto& shelf = service.options().releases;
    auto bytes = shelf ? shelf->archive(req.matches[1].str()) : std::nullopt;
    if (!bytes) {
      res.status = 404;
      res.set_content("Not found", "text/plain");
      return;
    }
    res.set_content(*bytes, "application/zip");
  });

  http.Post("/_standin/releases", [&service](const httplib::Request& req, httplib::Response& res) {
    auto body = Service::json_body(req, res);
    if (!body) return;
    const auto& shelf = service.options().releases;
    const auto it = body->find("scenario");
    const auto scenario =
        it != body->end() && it->is_string() ? release_scenario_named(it->get<std::string>()) : std::nullopt;
    if (!shelf || !scenario) return Service::reply_error(res, 400, "Unknown scenario or no release on offer.");
    shelf->set_scenario(*scenario);
    Service::reply(res, 200, {{"scenario", release_scenario_name(*scenario)}});
  });
}

}  // namespace porvik::standin

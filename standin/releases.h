#pragma once

// The program's releases as the service's media host offers them: the release manifest at
// /porvik/latest.json and the signed release archives under /porvik/releases/. A ReleaseShelf holds
// one release archive and the minisign key that signs it, and answers the manifest the way the
// current scenario asks (a newer release, the running version, a wrong key, 204, 500, ...).

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace porvik::standin {

class MinisignSigner;

enum class ReleaseScenario {
  Newer,            // static manifest, "v"-prefixed newer version, signed by the release key
  NewerDynamic,     // the same in the dynamic form (top-level url and signature)
  Legacy,           // newer, legacy "Ed" signature (over the bytes themselves)
  Current,          // the running version: nothing newer
  Older,            // a version below the running one, signed for it: nothing newer
  NoContent,        // 204
  ServerError,      // 500
  WrongKey,         // newer, signed by another key
  OtherVersion,     // newer, but the trusted comment names another version
  NoVersion,        // newer, but the trusted comment names no version
  PluginSignature,  // newer, but signed as a plug-in installer (slug, version and platform)
  BadSignature,     // newer, the signature belongs to other bytes
  OtherPlatform,    // newer, only a darwin-aarch64 entry
  BadDate,          // newer, pub_date "yesterday"
};

std::optional<ReleaseScenario> release_scenario_named(std::string_view name);
std::string_view release_scenario_name(ReleaseScenario scenario);

class ReleaseShelf {
 public:
  struct Settings {
    std::string archive;          // the release archive's bytes
    std::string secret_key_text;  // a minisign secret key file without a password (minisign -G -W)
    std::string version = "0.3.0";
    std::string running_version = "0.2.0";
    std::string other_version = "0.3.1";  // what the trusted comment names in OtherVersion
    std::string older_version = "0.1.0";  // what Older offers
    ReleaseScenario scenario = ReleaseScenario::Newer;
    // Added to the release's download link: the query of a signed link (Options::secret_marker).
    std::string link_query;
  };

  [[nodiscard]] static std::expected<std::shared_ptr<ReleaseShelf>, std::string> create(Settings settings);

  void set_scenario(ReleaseScenario scenario);
  ReleaseScenario scenario() const;

  // How often the manifest and the archive were asked for, so a test of the whole program can tell
  // what it fetched.
  struct Counts {
    int manifests = 0;
    int downloads = 0;
  };
  Counts counts() const;

  struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
  };
  // The manifest, with download addresses under `media_base` (https://127.0.0.1:PORT).
  Reply manifest(std::string_view media_base) const;
  // The release archive served under `name`, if there is one.
  std::optional<std::string> archive(std::string_view name) const;
  std::string archive_name() const;

  // The key that signs releases, and plug-in installers too.
  const MinisignSigner& release_signer() const { return *release_key_; }

 private:
  ReleaseShelf() = default;

  Settings settings_;
  std::shared_ptr<const MinisignSigner> release_key_;
  std::shared_ptr<const MinisignSigner> other_key_;
  mutable std::mutex mutex_;  // scenario_, counts_
  ReleaseScenario scenario_ = ReleaseScenario::Newer;
  mutable Counts counts_;
};

}  // namespace porvik::standin

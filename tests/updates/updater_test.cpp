/*
 * Checks how an updater is built from its configuration and how it judges a release's signature.
 * The plain tests vary a valid configuration and compare exact error texts, filled addresses and
 * platform keys. The signature tests make real minisign keys and signatures in a temporary folder,
 * wrap them in a Release and hand that, with the signed bytes, to verify_release. The
 * configurations start from a running version of 0.2.0, on which the newer-than checks rest.
 */
#include "updates/updater.h"

#include <gtest/gtest.h>

#include "crypto/base64.h"
#include "crypto/minisign_tool.h"
#include "platform/files.h"
#include "support/temp_profile.h"

namespace porvik {
namespace {

// Valid as long as the endpoint is. public_key keeps its default, which updater_from_config
// accepts, so a test that verifies signatures has to fill it in.
UpdaterConfig config(std::string endpoint) {
  UpdaterConfig c;
  c.endpoints = {std::move(endpoint)};
  c.current_version = "0.2.0";
  c.os = "linux";
  c.arch = "x86_64";
  c.installer_kind = "zip";
  return c;
}

TEST(UpdaterTest, ConfigurationIsChecked) {
  EXPECT_TRUE(updater_from_config(config("https://media.example/porvik/latest.json")));
  // The scheme counts as https in either case of letters.
  EXPECT_TRUE(updater_from_config(config("HTTPS://media.example/porvik/latest.json")));

  const std::pair<UpdaterConfig, std::string> cases[] = {
      {config("http://media.example/porvik/latest.json"),
       "the update endpoint `http://media.example/porvik/latest.json` is not https"},
      {config("file:///porvik/latest.json"), "the update endpoint `file:///porvik/latest.json` is not https"},
      {[] {
         // A lambda called on the spot lets a table entry spoil one field of an otherwise valid
         // configuration.
         auto c = config("https://m/x");
         c.endpoints.clear();
         return c;
       }(),
       "no update endpoint is configured"},
      {[] {
         auto c = config("https://m/x");
         c.os.clear();
         return c;
       }(),
       "this system or architecture is not supported by the updater"},
      {[] {
         auto c = config("https://m/x");
         c.arch.clear();
         return c;
       }(),
       "this system or architecture is not supported by the updater"},
      {[] {
         auto c = config("https://m/x");
         // A running version that cannot be parsed is refused when the updater is built, before
         // there is any release to compare it with.
         c.current_version = "dev";
         return c;
       }(),
       "invalid semantic version `dev`"},
  };
  for (const auto& [c, error] : cases) {
    auto updater = updater_from_config(c);
    // ASSERT, not EXPECT: error() may be read only from a failed result.
    ASSERT_FALSE(updater) << error;
    EXPECT_EQ(updater.error(), error);
  }
}

TEST(UpdaterTest, FillsTheAddressVariablesAndNamesThePlatformKeys) {
  auto updater = updater_from_config(config("https://m/x"));
  ASSERT_TRUE(updater);
  // The template is passed separately from the updater's own endpoint, so one updater serves all
  // these addresses. Its fields supply the values: os for target, installer_kind for bundle_type.
  EXPECT_EQ(endpoint_address(*updater, "https://m/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}"),
            "https://m/linux/x86_64/0.2.0?k=zip");
  // Braces that are already percent-encoded, %7B for { and %7D for }, mark a variable just as
  // plain ones do.
  EXPECT_EQ(
      endpoint_address(*updater, "https://m/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D"),
      "https://m/linux-x86_64/0.2.0");
  EXPECT_EQ(endpoint_address(*updater, "https://m/porvik/latest.json"), "https://m/porvik/latest.json");
  // Comparing vectors fixes the order as well: the key with the installer kind comes before the
  // bare system and architecture.
  EXPECT_EQ(platform_keys(*updater), (std::vector<std::string>{"linux-x86_64-zip", "linux-x86_64"}));

  auto c = config("https://m/x");
  // Unlike os and arch, the installer kind may be empty. The address then says "unknown", and the
  // key that would name the kind is left out.
  c.installer_kind.clear();
  auto unknown = updater_from_config(c);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(endpoint_address(*unknown, "https://m/{{bundle_type}}"), "https://m/unknown");
  EXPECT_EQ(platform_keys(*unknown), std::vector<std::string>{"linux-x86_64"});

  auto windows = config("https://m/x");
  windows.os = "windows";
  windows.installer_kind = "nsis";
  EXPECT_EQ(platform_keys(*updater_from_config(windows)),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
}

TEST(UpdaterTest, TheBuiltInConfigurationIsUsable) {
  const auto built_in = compiled_updater_config();
  ASSERT_EQ(built_in.endpoints.size(), 1u);
  // Only the end of the address is compared, so the test holds whatever host the build names.
  EXPECT_TRUE(built_in.endpoints[0].ends_with("/porvik/latest.json"));
  // A public key file's two lines in Base64; its length follows the key id the comment prints, which
  // is shorter when the generated id starts with zeros.
  EXPECT_GE(built_in.public_key.size(), 140u);
  EXPECT_EQ(built_in.os, "linux");
  EXPECT_EQ(built_in.arch, "x86_64");
  EXPECT_EQ(built_in.installer_kind, "zip");
  // This also covers the built-in current_version, which no line above looks at: text that is not
  // a semantic version would fail here.
  EXPECT_TRUE(updater_from_config(built_in));
}

// Signatures made by minisign itself, checked the way an update checks them.
class VerifyReleaseTest : public ::testing::Test {
 protected:
  // sign takes a path and verify_release takes bytes, so bytes_ is written to file_ before any
  // test signs it. Both members already have their values here, because member initializers run
  // before the constructor's body.
  VerifyReleaseTest() : tool_(profile_.root()) {
    EXPECT_TRUE(write_file_atomic(file_, bytes_));
    keys_ = tool_.generate("release");
    auto c = config("https://m/x");
    c.public_key = crypto::base64_encode(keys_.public_key_text());
    updater_ = *updater_from_config(c);
  }

  // Stores the signature in Base64, as verify_release expects it. The version has to be valid,
  // since the parse result is dereferenced unchecked; r.version is printed from the parsed value,
  // so the two forms agree.
  Release release(const std::string& signature_text, std::string_view version = "0.3.0") const {
    Release r;
    r.manifest.version = *parse_release_version(version);
    r.version = r.manifest.version.to_string();
    r.signature = crypto::base64_encode(signature_text);
    return r;
  }

  test::TempProfile profile_;
  test::MinisignTool tool_;
  std::filesystem::path file_ = profile_.root() / "release.zip";
  // Begins like a ZIP file but is no archive; verification accepts it all the same, so it depends
  // on the bytes alone.
  std::string bytes_ = "PK\x03\x04 release";
  test::MinisignTool::KeyPair keys_;
  Updater updater_;
};

// A release's signature must name exactly the release's version, newer than the running 0.2.0, and
// nothing of a plug-in installer's claim: every other kind of signature by the right key is refused.
TEST_F(VerifyReleaseTest, ASignatureNamesItsKindAndTheRelease) {
  // Fields in a comment are parted by tabs, and no error means the release is accepted. A leading
  // v does not matter: v0.3.0 matches 0.3.0. A pre-release ranks below its own release, so
  // 0.3.0-rc.1 is newer than the running 0.2.0, but 0.2.0-rc.1 is not.
  const struct {
    std::string comment;
    std::string manifest_version;
    std::optional<std::string> error;
  } cases[] = {
      {"timestamp:1\tfile:release.zip\tversion:0.3.0", "0.3.0", std::nullopt},
      {"version:v0.3.0", "0.3.0", std::nullopt},
      {"version:0.3.0-rc.1", "0.3.0-rc.1", std::nullopt},
      {"timestamp:1\tfile:release.zip", "0.3.0", "the signature names no version"},
      {"", "0.3.0", "the signature names no version"},  // minisign's own comment
      // Only a field that begins with "version:" names one.
      {"xversion:0.3.0", "0.3.0", "the signature names no version"},
      {"version:0.3.0\tversion:0.3.0", "0.3.0", "the signature names more than one version"},
      {"file:a\tversion:0.3.1", "0.3.0", "the signature is for version 0.3.1, not 0.3.0"},
      {"version:0.3.0-rc.1", "0.3.0", "the signature is for version 0.3.0-rc.1, not 0.3.0"},
      {"version:latest", "0.3.0",
       "the signature names an invalid version: invalid semantic version `latest`"},
      // A plug-in installer's signature names a version too, and never passes as a release's.
      {"slug:porvik\tversion:0.3.0\tplatform:linux", "0.3.0",
       "the signature is a plug-in installer's, not a release's"},
      {"version:0.3.0\tplatform:linux", "0.3.0", "the signature is a plug-in installer's, not a release's"},
      {"slug:porvik\tversion:0.3.0", "0.3.0", "the signature is a plug-in installer's, not a release's"},
      // Signed for what the manifest says, but not newer than what runs.
      {"version:0.2.0", "0.2.0", "version 0.2.0 is not newer than the running 0.2.0"},
      {"version:0.1.0", "0.1.0", "version 0.1.0 is not newer than the running 0.2.0"},
      {"version:0.2.0-rc.1", "0.2.0-rc.1", "version 0.2.0-rc.1 is not newer than the running 0.2.0"},
  };
  for (const auto& c : cases) {
    auto verified =
        verify_release(updater_, release(tool_.sign(keys_, file_, c.comment), c.manifest_version), bytes_);
    if (c.error) {
      ASSERT_FALSE(verified) << c.comment;
      EXPECT_EQ(verified.error(), *c.error);
    } else {
      // The streamed error() is evaluated only when the expectation fails, so it is never called
      // on a success.
      EXPECT_TRUE(verified) << c.comment << ": " << verified.error();
    }
  }
}

TEST_F(VerifyReleaseTest, RejectsOtherKeysOtherBytesAndMalformedText) {
  const auto other = tool_.generate("other");
  auto by_other = verify_release(updater_, release(tool_.sign(other, file_)), bytes_);
  ASSERT_FALSE(by_other);
  // The rest of the message depends on a key generated for this run, so only its start is
  // compared.
  EXPECT_TRUE(by_other.error().starts_with("the signature was made with key ")) << by_other.error();

  const std::string good = tool_.sign(keys_, file_, "version:0.3.0");
  EXPECT_EQ(verify_release(updater_, release(good), bytes_ + "!").error(),
            "the signature does not match the file");
  // minisign's legacy form signs the file itself, its current form a BLAKE2b hash of the file;
  // both have to pass.
  EXPECT_TRUE(
      verify_release(updater_, release(tool_.sign(keys_, file_, "version:0.3.0", /*legacy=*/true)), bytes_));

  Release not_base64 = release(good);
  // Set after release() has run, because release() would encode this text into valid Base64. The
  // "hello" below does take that way, and so gets past decoding and fails as a signature file.
  not_base64.signature = "not base64!";
  EXPECT_EQ(verify_release(updater_, not_base64, bytes_).error(),
            "the release signature is not valid Base64");
  EXPECT_EQ(verify_release(updater_, release("hello"), bytes_).error(),
            "the signature is not a minisign signature file");

  // A copy, so that updater_ keeps its good key. The text has a comment line but no key line, and
  // the error comes from verify_release: the key is read at verification, not when the updater is
  // built.
  Updater bad_key = updater_;
  bad_key.config.public_key = crypto::base64_encode("untrusted comment: x\n");
  EXPECT_EQ(verify_release(bad_key, release(good), bytes_).error(),
            "the public key is not a minisign public-key file");
}

}  // namespace
}  // namespace porvik

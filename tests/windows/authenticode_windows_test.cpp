// Authenticode as the system checks it: programs signed by osslsigncode (make-signed-installers) with the
// development build's test publisher and throwaway keys, the test root added to the scratch prefix's trusted
// roots. The publisher is known by its certificate's key, which the build computed with openssl.
#include <windows.h>
#include <gtest/gtest.h>
#include <wincrypt.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/authenticode.h"
#include "plugins/installer_signature.h"
#include "updates/update_config.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

const fs::path kSigned = SIGNED_PROGRAMS_DIR;

void trust_test_root() {
  std::ifstream in(kSigned / "ca.der", std::ios::binary);
  const std::vector<unsigned char> der((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  ASSERT_FALSE(der.empty());
  HCERTSTORE store =
      ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  ASSERT_NE(store, nullptr) << ::GetLastError();
  EXPECT_TRUE(::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                 static_cast<DWORD>(der.size()),
                                                 CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
      << ::GetLastError();
  ::CertCloseStore(store, 0);
}

TEST(AuthenticodeWindows, ThePublishersKeyOnlyAndNeverItsNameAlone) {
  trust_test_root();
  // The development build asks for the test publisher's signature on every installer.
  ASSERT_EQ(build::kPluginPublisherKeySha256, DEV_PLUGIN_PUBLISHER_KEY);
  ASSERT_EQ(std::string_view(DEV_PLUGIN_PUBLISHER_KEY).size(), 64u);
  struct Case {
    const char* file;
    std::optional<std::string> name;  // the signer's name, when the system accepts the signature
    bool publishers_key;
  };
  const Case cases[] = {
      {"publisher.exe", DEV_PLUGIN_PUBLISHER, true},
      {"namesake.exe", DEV_PLUGIN_PUBLISHER, false},  // the publisher's name on someone else's key
      {"other.exe", "Another Publisher", false},
      {"untrusted.exe", std::nullopt, false},  // the publisher's key, certified by no trusted root
      {"tampered.exe", std::nullopt, false},
      {"unsigned.exe", std::nullopt, false},
      {"missing.exe", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto signer = platform::authenticode_signer(kSigned / c.file);
    EXPECT_EQ(signer.has_value(), c.name.has_value()) << c.file;
    if (signer && c.name) {
      EXPECT_EQ(signer->name, *c.name) << c.file;
      EXPECT_EQ(signer->key_sha256 == DEV_PLUGIN_PUBLISHER_KEY, c.publishers_key) << c.file;
    }
    EXPECT_EQ(accepts_authenticode(signer, build::kPluginPublisherKeySha256), c.publishers_key) << c.file;
  }
}

}  // namespace
}  // namespace porvik

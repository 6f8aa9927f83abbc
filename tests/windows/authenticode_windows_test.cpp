// Authenticode as the system checks it: programs signed by osslsigncode with throwaway keys
// (make-signed-installers), the test root added to the scratch prefix's trusted roots.
#include <windows.h>
#include <wincrypt.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/authenticode.h"
#include "plugins/installer_signature.h"

namespace porvik {
namespace {

namespace fs = std::filesystem;

const fs::path kSigned = SIGNED_PROGRAMS_DIR;

void trust_test_root() {
  std::ifstream in(kSigned / "ca.der", std::ios::binary);
  const std::vector<unsigned char> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(der.empty());
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  ASSERT_NE(store, nullptr) << ::GetLastError();
  EXPECT_TRUE(::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                                 CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
      << ::GetLastError();
  ::CertCloseStore(store, 0);
}

TEST(AuthenticodeWindows, ThePublisherOfAValidSignatureOnly) {
  trust_test_root();
  struct Case {
    const char* file;
    std::optional<std::string> publisher;
    bool accepted;
  };
  const Case cases[] = {
      {"publisher.exe", DEV_PLUGIN_PUBLISHER, true},
      {"other.exe", "Another Publisher", false},
      {"untrusted.exe", std::nullopt, false},
      {"tampered.exe", std::nullopt, false},
      {"unsigned.exe", std::nullopt, false},
      {"missing.exe", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto publisher = platform::authenticode_publisher(kSigned / c.file);
    EXPECT_EQ(publisher, c.publisher) << c.file;
    EXPECT_EQ(accepts_authenticode(publisher, DEV_PLUGIN_PUBLISHER), c.accepted) << c.file;
  }
}

}  // namespace
}  // namespace porvik

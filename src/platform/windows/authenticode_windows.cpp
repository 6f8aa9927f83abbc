// Authenticode through WinVerifyTrust, without any window and without asking the network about
// revocation (an installation must not wait on a certificate authority's servers).
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "platform/authenticode.h"
#include "platform/windows/wide.h"

namespace porvik::platform {

namespace {

// The signer's chain must end in a trusted root. WinVerifyTrust already requires that on Windows; Wine's
// accepts a chain that ends short of any trusted root, so the chain's own verdict is read once more (time
// validity stays WinVerifyTrust's to judge: a timestamped signature outlives its certificate).
bool chain_is_trusted(PCCERT_CHAIN_CONTEXT chain) {
  constexpr DWORD kUntrusted = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                               CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_CYCLIC |
                               CERT_TRUST_IS_EXPLICIT_DISTRUST;
  return chain && (chain->TrustStatus.dwErrorStatus & kUntrusted) == 0;
}

}  // namespace

std::optional<std::string> authenticode_publisher(const std::filesystem::path& file) {
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = file.c_str();

  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  std::optional<std::string> publisher;
  if (status == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* cert = signer ? ::WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (cert && cert->pCert && chain_is_trusted(signer->pChainContext)) {
      wchar_t name[512];
      const DWORD n = ::CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
      if (n > 1) publisher = narrow(std::wstring_view(name, n - 1));
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return publisher;
}

}  // namespace porvik::platform

// Authenticode through WinVerifyTrust, without any window and without asking the network about
// revocation (an installation must not wait on a certificate authority's servers).
#include <windows.h>
#include <openssl/evp.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <array>
#include <string_view>

#include "platform/authenticode.h"
#include "platform/windows/wide.h"

namespace porvik::platform {

namespace {

// The signer's chain must end in a trusted root. WinVerifyTrust already requires that on Windows; Wine's
// accepts a chain that ends short of any trusted root, so the chain's own verdict is read once more (time
// validity stays WinVerifyTrust's to judge: a timestamped signature outlives its certificate).
bool chain_is_trusted(PCCERT_CHAIN_CONTEXT chain) {
  constexpr DWORD kUntrusted = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                               CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_REVOKED |
                               CERT_TRUST_IS_CYCLIC | CERT_TRUST_IS_EXPLICIT_DISTRUST;
  return chain && (chain->TrustStatus.dwErrorStatus & kUntrusted) == 0;
}

// SHA-256 of the certificate's public key as DER, in hexadecimal: what the build's setting names.
std::optional<std::string> key_sha256(PCCERT_CONTEXT cert) {
  BYTE* der = nullptr;
  DWORD size = 0;
  if (!::CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &cert->pCertInfo->SubjectPublicKeyInfo,
                             CRYPT_ENCODE_ALLOC_FLAG, nullptr, &der, &size)) {
    return std::nullopt;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  const bool hashed = EVP_Digest(der, size, digest.data(), &length, EVP_sha256(), nullptr) == 1;
  ::LocalFree(der);
  if (!hashed) return std::nullopt;
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0xF]);
  }
  return text;
}

std::string display_name(PCCERT_CONTEXT cert) {
  wchar_t name[512];
  const DWORD n = ::CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
  return n > 1 ? narrow(std::wstring_view(name, n - 1)) : std::string();
}

}  // namespace

std::optional<AuthenticodeSigner> authenticode_signer(const std::filesystem::path& file) {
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
  std::optional<AuthenticodeSigner> signer;
  if (status == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer_data =
        provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* cert = signer_data ? ::WTHelperGetProvCertFromChain(signer_data, 0) : nullptr;
    if (cert && cert->pCert && chain_is_trusted(signer_data->pChainContext)) {
      if (auto key = key_sha256(cert->pCert))
        signer = AuthenticodeSigner{std::move(*key), display_name(cert->pCert)};
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return signer;
}

}  // namespace porvik::platform

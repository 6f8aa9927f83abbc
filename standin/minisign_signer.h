#pragma once

// minisign signatures made by the stand-in: for release archives and plug-in installers, with the
// release key (a minisign secret key without a password), or with a throwaway key for signatures
// the program must reject.

#include <openssl/evp.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace porvik::standin {

class MinisignSigner {
 public:
  // From the text of a minisign secret-key file made with `minisign -G -W`.
  [[nodiscard]] static std::expected<MinisignSigner, std::string> from_secret_key(std::string_view file_text);
  // A key no one else has.
  static MinisignSigner throwaway();

  // The text of a minisign signature file for `data`: prehashed ("ED"), or legacy ("Ed").
  std::string sign(std::string_view data, const std::string& trusted_comment, bool legacy = false) const;

 private:
  struct KeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  };
  MinisignSigner(std::string key_id, EVP_PKEY* key) : key_id_(std::move(key_id)), key_(key) {}

  std::string key_id_;  // 8 bytes
  std::unique_ptr<EVP_PKEY, KeyDeleter> key_;
};

std::string base64(std::string_view bytes);

}  // namespace porvik::standin

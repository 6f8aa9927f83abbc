#include "plugins/installer_signature.h"

#include <openssl/evp.h>

#include <mutex>

#include "crypto/base64.h"
#include "crypto/minisign.h"
#include "updates/update_config.h"

namespace porvik {

struct InstallerDigest::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

InstallerDigest::InstallerDigest() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->ctx, EVP_blake2b512(), nullptr);
}

InstallerDigest::~InstallerDigest() = default;

void InstallerDigest::update(std::string_view chunk) { EVP_DigestUpdate(state_->ctx, chunk.data(), chunk.size()); }

std::string InstallerDigest::digest() const {
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const bool ok = copy && EVP_MD_CTX_copy_ex(copy, state_->ctx) == 1 && EVP_DigestFinal_ex(copy, out, &size) == 1;
  EVP_MD_CTX_free(copy);
  return ok ? std::string(reinterpret_cast<const char*>(out), size) : std::string();
}

namespace {

std::mutex test_key_mutex;
std::string test_key;

std::string trusted_key() {
  std::lock_guard lock(test_key_mutex);
  return test_key.empty() ? std::string(build::kUpdatePublicKey) : test_key;
}

}  // namespace

void use_installer_key_for_tests(std::string public_key_base64) {
  std::lock_guard lock(test_key_mutex);
  test_key = std::move(public_key_base64);
}

bool verify_installer_signature(std::string_view signature_text, const InstallerDigest& digest) {
  // Installers are signed with the same key as the program's own releases.
  const auto key_text = crypto::base64_decode(trusted_key());
  if (!key_text) return false;
  const auto key = crypto::parse_minisign_public_key(*key_text);
  const auto signature = crypto::parse_minisign_signature(signature_text);
  if (!key || !signature) return false;
  const std::string hashed = digest.digest();
  return !hashed.empty() && crypto::minisign_verify_digest(*key, *signature, hashed).has_value();
}

}  // namespace porvik

/*
 * Wraps an OpenSSL digest context; if it cannot be set up, updates do nothing and the digest is
 * empty.
 */
#include "crypto/blake2b.h"

#include <openssl/evp.h>

namespace porvik::crypto {

struct Blake2b512::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ready = ctx && EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr) == 1;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Blake2b512::Blake2b512() : state_(std::make_unique<State>()) {}

Blake2b512::~Blake2b512() = default;

void Blake2b512::update(std::string_view chunk) {
  if (state_->ready) EVP_DigestUpdate(state_->ctx, chunk.data(), chunk.size());
}

std::string Blake2b512::digest() const {
  if (!state_->ready) return {};
  // Finalizing ends a context's use for further updates, so a copy is finalized and the running
  // state stays open for more input.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const bool ok =
      copy && EVP_MD_CTX_copy_ex(copy, state_->ctx) == 1 && EVP_DigestFinal_ex(copy, out, &size) == 1;
  // Runs on the failure paths too; OpenSSL accepts a null context here.
  EVP_MD_CTX_free(copy);
  return ok ? std::string(reinterpret_cast<const char*>(out), size) : std::string();
}

}  // namespace porvik::crypto

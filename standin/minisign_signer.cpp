/*
 * Reads a minisign secret key, or makes a random one, and writes signature files in minisign's
 * text format with OpenSSL's Ed25519 and BLAKE2b. A key file goes through line extraction, base64
 * decoding and fixed-offset slicing into a key id and a seed. Signing then makes two signatures,
 * one over the data and one that ties the trusted comment to the first.
 */
#include "standin/minisign_signer.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <optional>

namespace porvik::standin {

namespace {

// EVP_DecodeBlock counts padding as zero bytes, so they are cut off afterwards: "QQ==" decodes to
// 3 bytes, 2 are dropped and "A" remains.
std::optional<std::string> unbase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - (text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0));
  return out;
}

std::string blake2b512(std::string_view data) {
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
             EVP_blake2b512(), nullptr);
  digest.resize(size);
  return digest;
}

// Ed25519 takes the message in one call and no separate digest, hence the null digest argument.
// Any OpenSSL failure gives an empty string instead of 64 bytes.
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

// Skips the comment line of a key file. Text without a newline gives an empty view, which unbase64
// refuses; a last line without a newline is taken whole.
std::string_view second_line(std::string_view text) {
  const auto first_end = text.find('\n');
  if (first_end == std::string_view::npos) return {};
  std::string_view line = text.substr(first_end + 1);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

// The extra byte is for the NUL that EVP_EncodeBlock writes: 4 bytes need 4 * 2 + 1 = 9, and the
// resize leaves 8.
std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// minisign's secret-key layout: algorithm, KDF, checksum algorithm, salt, ops and memory limits,
// then key id, the 64-byte secret key (seed and public key) and a checksum.
std::expected<MinisignSigner, std::string> MinisignSigner::from_secret_key(std::string_view file_text) {
  const auto raw = unbase64(second_line(file_text));
  // The fields add up to 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32 = 158 bytes, which puts the key id
  // at 54 and the secret key at 62.
  if (!raw || raw->size() != 158 || raw->substr(0, 2) != "Ed") {
    return std::unexpected(std::string("not a minisign secret key"));
  }
  if (raw->substr(2, 2) != std::string(2, '\0')) {
    return std::unexpected(std::string("the secret key has a password; make it with minisign -G -W"));
  }
  // Only the first 32 of the 64 key bytes, the seed, are passed; OpenSSL derives the public key
  // from them.
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(raw->data() + 62), 32);
  if (!key) return std::unexpected(std::string("the secret key is not an Ed25519 key"));
  return MinisignSigner(raw->substr(54, 8), key);
}

MinisignSigner MinisignSigner::throwaway() {
  std::string key_id(8, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(key_id.data()), 8);
  EVP_PKEY* key = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
  if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1) EVP_PKEY_keygen(ctx.get(), &key);
  return MinisignSigner(std::move(key_id), key);
}

std::string MinisignSigner::sign(std::string_view data, const std::string& trusted_comment,
                                 bool legacy) const {
  // The temporary digest lives until the end of this full expression, so the view into it stays
  // valid during the call.
  const std::string signature = ed25519_sign(key_.get(), legacy ? data : std::string_view(blake2b512(data)));
  // Covers the raw 64 signature bytes followed by the comment text without its "trusted comment: "
  // label, so changing either one breaks verification.
  const std::string global = ed25519_sign(key_.get(), signature + trusted_comment);
  return fmt::format(
      "untrusted comment: signature from the stand-in's release key\n{}\ntrusted comment: {}\n{}\n",
      base64(std::string(legacy ? "Ed" : "ED") + key_id_ + signature), trusted_comment, base64(global));
}

}  // namespace porvik::standin

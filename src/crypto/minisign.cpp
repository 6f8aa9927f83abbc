/*
 * Parses minisign public keys and signatures and verifies data against them with OpenSSL's
 * Ed25519. The two parsers turn file text into fixed-size fields, checking the line count, the
 * comment prefixes and the decoded lengths before they copy anything. Verification takes those
 * structures and either the data itself or its BLAKE2b-512 digest, depending on the signature's
 * algorithm. Both entry points end in one shared routine that compares key ids, then checks the
 * signature over the message, then the global signature over the trusted comment.
 */
#include "crypto/minisign.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "crypto/base64.h"

namespace porvik::crypto {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kKeyTag = "Ed";
constexpr std::string_view kLegacyTag = "Ed";
// Differs from the legacy tag only in the case of its second letter, so tags must be compared
// case-sensitively.
constexpr std::string_view kPrehashedTag = "ED";

// Two bytes of tag, eight of key id, then the key (42 in all) or the signature (74 in all); the
// parsers' offsets 2 and 10 follow from this layout.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

// The file's lines without their line ends (LF or CRLF); a final line end adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text and must not outlive it. "a\r\nb\n" gives two lines,
  // but a blank line counts as one, so an extra one at the end of a file makes the parsers' line
  // counts fail.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Reads exactly N bytes without checking, so callers must have verified the length of `from`
// first.
template <std::size_t N>
void copy_bytes(std::string_view from, std::array<std::uint8_t, N>& to) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()), N, to.begin());
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

// Any OpenSSL failure, such as a key that cannot be loaded, counts as a signature that does not
// match.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing; it also takes the message in one
  // call, so the whole message must be in memory.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

[[nodiscard]] std::expected<std::string, std::string> blake2b512(std::string_view data) {
  // Sized for the largest digest OpenSSL can produce, then cut down to the size it reports.
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                 EVP_blake2b512(), nullptr) != 1) {
    return std::unexpected(std::string("BLAKE2b-512 is not available"));
  }
  digest.resize(size);
  return digest;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // The first line is checked for its prefix only; the rest of that comment is ignored.
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected(std::string("the public key is not a minisign public-key file"));
  }
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != kPublicKeyBytes) {
    return std::unexpected(std::string("the public key line is malformed"));
  }
  if (std::string_view(*raw).substr(0, 2) != kKeyTag) {
    return std::unexpected(std::string("the public key is not an Ed25519 minisign key"));
  }
  MinisignPublicKey key;
  copy_bytes(std::string_view(*raw).substr(2, 8), key.key_id);
  copy_bytes(std::string_view(*raw).substr(10, 32), key.key);
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // Four lines in fixed order: untrusted comment, signature, trusted comment, global signature.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(std::string("the signature is not a minisign signature file"));
  }
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != kSignatureBytes) {
    return std::unexpected(std::string("the signature line is malformed"));
  }
  MinisignSignature sig;
  const std::string_view tag = std::string_view(*raw).substr(0, 2);
  // The tag decides what was signed: the BLAKE2b-512 digest for prehashed signatures, the data
  // itself for legacy ones.
  if (tag == kPrehashedTag) {
    sig.algorithm = MinisignAlgorithm::Prehashed;
  } else if (tag == kLegacyTag) {
    sig.algorithm = MinisignAlgorithm::Legacy;
  } else {
    return std::unexpected(std::string("the signature uses an unsupported algorithm"));
  }
  copy_bytes(std::string_view(*raw).substr(2, 8), sig.key_id);
  copy_bytes(std::string_view(*raw).substr(10, 64), sig.signature);
  // The prefix, including its trailing space, is removed because the global signature is checked
  // over the comment text alone. Until that check passes, this text is only a claim.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));

  auto global = base64_decode(lines[3]);
  // The global signature is bare: 64 bytes with no tag or key id in front.
  if (!global || global->size() != sig.global_signature.size()) {
    return std::unexpected(std::string("the global signature line is malformed"));
  }
  copy_bytes(*global, sig.global_signature);
  return sig;
}

namespace {

// Checks the key, the signature over `message` (the data or its digest) and the global signature.
[[nodiscard]] std::expected<void, std::string> verify_message(const MinisignPublicKey& key,
                                                              const MinisignSignature& signature,
                                                              std::string_view message) {
  // Comparing ids first lets a signature made with another key be reported as such, instead of as
  // a mismatch with the file. The id only chooses the message; the proof is in the checks that
  // follow.
  if (signature.key_id != key.key_id) {
    return std::unexpected(fmt::format("the signature was made with key {}, not with the trusted key {}",
                                       key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  if (!ed25519_verify(key.key, signature.signature, message)) {
    return std::unexpected(std::string("the signature does not match the file"));
  }

  // The trusted comment is only trustworthy once the global signature over it checks out.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                             signature.signature.size());
  // The signed text is the 64 raw signature bytes followed directly by the comment, which ties the
  // comment to this one signature: it cannot be moved to another.
  global_message += signature.trusted_comment;
  if (!ed25519_verify(key.key, signature.global_signature, global_message)) {
    return std::unexpected(std::string("the trusted comment does not match its signature"));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> minisign_verify(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature, std::string_view data) {
  if (signature.algorithm == MinisignAlgorithm::Legacy) return verify_message(key, signature, data);
  auto digest = blake2b512(data);
  // A digest that cannot be computed is an error of its own, not a failed match.
  if (!digest) return std::unexpected(digest.error());
  return verify_message(key, signature, *digest);
}

std::expected<void, std::string> minisign_verify_digest(const MinisignPublicKey& key,
                                                        const MinisignSignature& signature,
                                                        std::string_view blake2b512_digest) {
  // A legacy signature covers the data itself, which cannot be recovered from a digest. The caller
  // must pass the raw digest bytes, as Blake2b512::digest returns them, not hex text.
  if (signature.algorithm != MinisignAlgorithm::Prehashed) {
    return std::unexpected(std::string("a legacy signature cannot be checked against a digest"));
  }
  return verify_message(key, signature, blake2b512_digest);
}

std::string key_id_text(const MinisignKeyId& id) {
  std::string text;
  // Prints the bytes last to first, two hex digits each: an id stored as 01 02 03 04 05 06 07 08
  // reads 0807060504030201.
  for (auto it = id.rbegin(); it != id.rend(); ++it) text += fmt::format("{:02X}", *it);
  return text;
}

}  // namespace porvik::crypto

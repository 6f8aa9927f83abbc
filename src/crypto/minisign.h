#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

// Verification of minisign signatures: Ed25519 over the file (legacy "Ed") or over its BLAKE2b-512
// digest ("ED"), plus the global signature that binds the trusted comment to the signature.
namespace porvik::crypto {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm {
  Legacy,     // "Ed": the signature covers the file's bytes
  Prehashed,  // "ED": the signature covers the file's BLAKE2b-512 digest
};

struct MinisignSignature {
  MinisignAlgorithm algorithm = MinisignAlgorithm::Prehashed;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a minisign public-key file: an untrusted comment line, then the key line.
[[nodiscard]] std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(
    std::string_view file_text);

// The text of a minisign signature file: untrusted comment, signature line, trusted comment line,
// global signature line.
[[nodiscard]] std::expected<MinisignSignature, std::string> parse_minisign_signature(
    std::string_view file_text);

// Succeeds only when the signature was made by `key` over exactly `data` and its trusted comment is
// the one that was signed.
[[nodiscard]] std::expected<void, std::string> minisign_verify(const MinisignPublicKey& key,
                                                               const MinisignSignature& signature,
                                                               std::string_view data);

// The same for a prehashed ("ED") signature, given the BLAKE2b-512 digest of the data instead of the
// data itself, so a large file can be hashed while it streams to disk. Legacy signatures are refused.
[[nodiscard]] std::expected<void, std::string> minisign_verify_digest(const MinisignPublicKey& key,
                                                                      const MinisignSignature& signature,
                                                                      std::string_view blake2b512_digest);

// The identifier as minisign prints it: 16 upper-case hexadecimal digits, little-endian.
std::string key_id_text(const MinisignKeyId& id);

}  // namespace porvik::crypto

// Minisign public keys and signatures, and the strict Base64 under both. The input is a key file, a
// signature file and the signed data, separated by NUL bytes. A signature that verifies over the
// data verifies over its digest too (and the reverse), and a strict Base64 text has one reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/base64.h"
#include "crypto/blake2b.h"
#include "crypto/minisign.h"

namespace cr = porvik::crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto decoded = cr::base64_decode(input)) {
    if (cr::base64_encode(*decoded) != input) std::abort();
  }
  const auto encoded = cr::base64_encode(input);
  const auto back = cr::base64_decode(encoded);
  if (!back || *back != input) std::abort();

  const auto first = input.find('\0');
  const std::string_view key_text = input.substr(0, first);
  const std::string_view rest =
      first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
  const auto second = rest.find('\0');
  const std::string_view sig_text = rest.substr(0, second);
  const std::string_view signed_data =
      second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

  const auto key = cr::parse_minisign_public_key(key_text);
  const auto sig = cr::parse_minisign_signature(sig_text);
  if (sig && cr::key_id_text(sig->key_id).size() != 16) std::abort();
  if (!key || !sig) return 0;
  const auto whole = cr::minisign_verify(*key, *sig, signed_data);
  if (sig->algorithm == cr::MinisignAlgorithm::Prehashed) {
    cr::Blake2b512 hash;
    hash.update(signed_data);
    const auto by_digest = cr::minisign_verify_digest(*key, *sig, hash.digest());
    if (whole.has_value() != by_digest.has_value()) std::abort();
  }
  return 0;
}

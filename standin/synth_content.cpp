/*
 * Provides the bytes of library files, either held in memory or generated from a seed, together
 * with their SHA-256, and parses the text that sizes a synthetic library. Both kinds of Content
 * compute their hash once in the constructor; afterwards reads change nothing, which suits the
 * shared const pointers handed out. The synthetic kind uses fill both for hashing and for reading,
 * so the digest describes exactly the bytes that read produces.
 */
#include "synth_content.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace porvik::standin {

namespace {

std::string hex(const unsigned char* digest, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 0xF];
  }
  return out;
}

// Owns one OpenSSL context for one hash: any number of updates, then a single hex_digest, which
// finalises the context and ends its use.
class Sha256 {
 public:
  Sha256() { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  void update(const void* data, std::size_t n) { EVP_DigestUpdate(ctx_, data, n); }
  std::string hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx_, digest, &length);
    return hex(digest, length);
  }

 private:
  // This initialiser runs before the constructor body, so the context exists when the digest is
  // set up.
  EVP_MD_CTX* ctx_ = EVP_MD_CTX_new();
};

class StoredContent final : public Content {
 public:
  // Hashes the member, since the parameter has been moved from by then. This relies on bytes_
  // being declared before sha256_, because members initialise in declaration order.
  explicit StoredContent(std::string bytes) : bytes_(std::move(bytes)), sha256_(sha256_hex(bytes_)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  void read(std::uint64_t offset, char* out, std::size_t n) const override {
    std::memcpy(out, bytes_.data() + offset, n);
  }
  const std::string& sha256() const override { return sha256_; }

 private:
  std::string bytes_;
  std::string sha256_;
};

// splitmix64 of a counter: any 8-byte word of the stream can be made without the ones before it.
std::uint64_t word_at(std::uint64_t seed, std::uint64_t index) {
  // The + 1 keeps seed 0 at index 0 from giving a zero word, which the mixing steps would leave at
  // zero.
  std::uint64_t z = seed + (index + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Handles reads that start or end inside a word. For offset 13 and 10 bytes, it takes the last 3
// bytes of word 1, then the first 7 of word 2.
void fill(std::uint64_t seed, std::uint64_t offset, char* out, std::size_t n) {
  while (n > 0) {
    const std::uint64_t word = word_at(seed, offset / 8);
    const std::size_t skip = offset % 8;
    const std::size_t take = std::min<std::size_t>(8 - skip, n);
    std::memcpy(out, reinterpret_cast<const char*>(&word) + skip, take);
    out += take;
    offset += take;
    n -= take;
  }
}

class SyntheticContent final : public Content {
 public:
  SyntheticContent(std::uint64_t seed, std::uint64_t size) : seed_(seed), size_(size) {
    Sha256 digest;
    std::string chunk(1 << 20, '\0');
    // Generates and hashes 1 MiB at a time, so memory stays small while time grows with size. A
    // size of zero yields the hash of empty input.
    for (std::uint64_t at = 0; at < size_; at += chunk.size()) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size_ - at));
      fill(seed_, at, chunk.data(), n);
      digest.update(chunk.data(), n);
    }
    sha256_ = digest.hex_digest();
  }
  std::uint64_t size() const override { return size_; }
  void read(std::uint64_t offset, char* out, std::size_t n) const override { fill(seed_, offset, out, n); }
  const std::string& sha256() const override { return sha256_; }

 private:
  std::uint64_t seed_;
  std::uint64_t size_;
  std::string sha256_;
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.hex_digest();
}

std::shared_ptr<const Content> stored_content(std::string bytes) {
  return std::make_shared<StoredContent>(std::move(bytes));
}

std::shared_ptr<const Content> synthetic_content(std::uint64_t seed, std::uint64_t size) {
  return std::make_shared<SyntheticContent>(seed, size);
}

std::expected<SyntheticSpec, std::string> parse_synthetic_spec(std::string_view text) {
  const auto bad = [&] {
    return std::unexpected("bad synthetic library '" + std::string(text) +
                           "' (want COUNT:SIZE, e.g. 2000:256K)");
  };
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return bad();
  SyntheticSpec spec;
  const std::string_view count = text.substr(0, colon);
  std::string_view size = text.substr(colon + 1);
  // Parsing must stop exactly at the end, which rejects signs, spaces and stray letters. Empty
  // text also stops at its end, hence the separate check.
  if (std::from_chars(count.data(), count.data() + count.size(), spec.count).ptr !=
          count.data() + count.size() ||
      count.empty()) {
    return bad();
  }
  std::uint64_t unit = 1;
  if (!size.empty()) {
    switch (size.back()) {
      case 'K':
      case 'k':
        unit = 1ull << 10;
        break;
      case 'M':
      case 'm':
        unit = 1ull << 20;
        break;
      case 'G':
      case 'g':
        unit = 1ull << 30;
        break;
      default:
        break;
    }
    // An unknown letter stays in place and fails the digit check below, as in "2000:256T".
    if (unit != 1) size.remove_suffix(1);
  }
  // The size can be empty from the start or after losing its suffix, as in "2000:K".
  if (size.empty() ||
      std::from_chars(size.data(), size.data() + size.size(), spec.size).ptr != size.data() + size.size()) {
    return bad();
  }
  // For "2000:256K" this gives 256 * 1024 = 262144 bytes per item.
  spec.size *= unit;
  return spec;
}

}  // namespace porvik::standin

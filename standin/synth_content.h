#pragma once

// What the stand-in serves for a library file: bytes it holds (the demo library) or bytes it makes
// up on the fly from a seed (the synthetic libraries of benchmarks, so nothing large is stored).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace porvik::standin {

class Content {
 public:
  virtual ~Content() = default;
  virtual std::uint64_t size() const = 0;
  // Copies `n` bytes starting at `offset` (offset + n <= size()) into `out`.
  virtual void read(std::uint64_t offset, char* out, std::size_t n) const = 0;
  // Lower-case hexadecimal SHA-256 of all size() bytes.
  virtual const std::string& sha256() const = 0;
};

std::shared_ptr<const Content> stored_content(std::string bytes);
// `size` bytes of a seeded pseudo-random stream; hashes them once here.
std::shared_ptr<const Content> synthetic_content(std::uint64_t seed, std::uint64_t size);

std::string sha256_hex(std::string_view bytes);

// "COUNT:SIZE", SIZE in bytes or with a K, M or G suffix (powers of 1024): "2000:256K".
struct SyntheticSpec {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
};
[[nodiscard]] std::expected<SyntheticSpec, std::string> parse_synthetic_spec(std::string_view text);

}  // namespace porvik::standin

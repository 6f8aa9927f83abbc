#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace porvik {

// SHA-256 fed chunk by chunk, so a download is hashed as it streams and never read back.
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::span<const std::byte> data);
  void update(std::string_view data) { update(std::as_bytes(std::span(data.data(), data.size()))); }
  // The digest as 64 lower-case hexadecimal digits. Ends this digest; call nothing after it.
  std::string hex();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

// One-shot digest of `data`, as lower-case hexadecimal.
std::string sha256_hex(std::string_view data);

}  // namespace porvik

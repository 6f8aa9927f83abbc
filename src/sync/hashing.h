#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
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

// Feeds the whole file at `path` to `digest` and answers how many bytes it read; the error is the
// system's text. A stop request ends it early with an error.
[[nodiscard]] std::expected<std::uint64_t, std::string> feed_file(Sha256& digest,
                                                                  const std::filesystem::path& path,
                                                                  std::stop_token stop = {});
// The digest of a whole file, as lower-case hexadecimal.
[[nodiscard]] std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path,
                                                                  std::stop_token stop = {});

}  // namespace porvik

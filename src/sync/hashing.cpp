#include "sync/hashing.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/files.h"

namespace porvik {

std::expected<std::uint64_t, std::string> feed_file(Sha256& digest, const std::filesystem::path& path,
                                                    std::stop_token stop) {
  constexpr std::size_t kChunk = 1 << 20;
  const auto os_error = [] { return std::unexpected(os_error_text({errno, std::generic_category()})); };
  errno = 0;
  auto in = open_for_reading(path);
  if (!in) return os_error();
  std::setvbuf(in.get(), nullptr, _IONBF, 0);  // whole chunks go straight into our buffer
  // One buffer per thread: a check reads tens of thousands of files on the same few threads.
  thread_local std::vector<char> buffer(kChunk);
  std::uint64_t total = 0;
  for (;;) {
    if (stop.stop_requested()) return std::unexpected(std::string("stopped"));
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    digest.update(std::string_view(buffer.data(), n));
    total += n;
    if (n < buffer.size()) {
      if (std::ferror(in.get())) return os_error();
      return total;
    }
  }
}

std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path, std::stop_token stop) {
  Sha256 digest;
  auto fed = feed_file(digest, path, stop);
  if (!fed) return std::unexpected(std::move(fed.error()));
  return digest.hex();
}

}  // namespace porvik

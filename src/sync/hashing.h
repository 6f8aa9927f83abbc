#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "crypto/sha256.h"

namespace porvik {

// Feeds the whole file at `path` to `digest` and answers how many bytes it read; the error is the
// system's text. A stop request ends it early with an error.
[[nodiscard]] std::expected<std::uint64_t, std::string> feed_file(Sha256& digest,
                                                                  const std::filesystem::path& path,
                                                                  std::stop_token stop = {});
// The digest of a whole file, as lower-case hexadecimal.
[[nodiscard]] std::expected<std::string, std::string> sha256_file(const std::filesystem::path& path,
                                                                  std::stop_token stop = {});

}  // namespace porvik

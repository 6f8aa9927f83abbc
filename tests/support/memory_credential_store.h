#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credentials.h"

namespace porvik::test {

// A credential store in memory, for tests only: the product never keeps secrets outside the
// platform's store. Failures can be switched on to try the callers' error paths.
class MemoryCredentialStore final : public platform::CredentialStore {
 public:
  [[nodiscard]] std::expected<std::optional<platform::Credential>, std::string> read(
      std::string_view target) override {
    std::lock_guard lock(mutex_);
    if (read_failure) return std::unexpected(*read_failure);
    const auto it = entries_.find(std::string(target));
    if (it == entries_.end()) return std::optional<platform::Credential>();
    return it->second;
  }

  [[nodiscard]] std::expected<void, std::string> write(std::string_view target,
                                                       const platform::Credential& credential) override {
    std::lock_guard lock(mutex_);
    if (credential.blob.size() > platform::kMaxCredentialBlobBytes) {
      return std::unexpected(platform::blob_too_long_text());
    }
    if (write_failure) return std::unexpected(*write_failure);
    entries_[std::string(target)] = credential;
    return {};
  }

  bool remove(std::string_view target) override {
    std::lock_guard lock(mutex_);
    return entries_.erase(std::string(target)) > 0;
  }

  std::optional<std::string> read_failure;
  std::optional<std::string> write_failure;

 private:
  std::mutex mutex_;
  std::map<std::string, platform::Credential> entries_;
};

}  // namespace porvik::test

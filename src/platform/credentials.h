#pragma once

// The operating system's store for secrets, seen as Windows generic credentials: one entry per
// target name, holding a user name, a comment, a target alias and a blob of bytes. Windows keeps
// them in the Credential Manager; Linux in the Secret Service (GNOME Keyring, KWallet, KeePassXC)
// through libsecret. Nothing falls back to a file in the clear.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace porvik::platform {

// Overwrites memory in a way the compiler may not drop as a dead store.
void secure_wipe(void* data, std::size_t size);

// An allocator that wipes what it frees, so copies of secrets do not linger in released memory.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

// The Credential Manager's limit for a generic credential's blob.
inline constexpr std::size_t kMaxCredentialBlobBytes = 2560;

// Failure texts of the stores.
inline constexpr std::string_view kNoStoreText =
    "No default store has been set, so cannot search or create entries";
std::string no_storage_access_text(std::string_view detail);  // "Couldn't access platform storage: ..."
std::string platform_failure_text(std::string_view detail);   // "Platform failure: ..."
std::string blob_too_long_text();  // "Value of 'password encoded as UTF-16' is longer than ..."

struct Credential {
  std::string user_name;     // UTF-8
  std::string comment;       // UTF-8
  std::string target_alias;  // UTF-8
  SecretBytes blob;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The credential of that target; nullopt when there is none. The error says why the store could
  // not be read.
  [[nodiscard]] virtual std::expected<std::optional<Credential>, std::string> read(
      std::string_view target) = 0;
  // Creates or replaces the credential of that target with every field given. A blob over
  // kMaxCredentialBlobBytes fails with blob_too_long_text().
  [[nodiscard]] virtual std::expected<void, std::string> write(std::string_view target,
                                                               const Credential& credential) = 0;
  // Deletes the credential; false when there was none or it could not be deleted.
  virtual bool remove(std::string_view target) = 0;
};

// The platform's store for the current user: one object for the whole process, created on the
// first call (safely, even when two threads make it at once).
CredentialStore& system_credential_store();

}  // namespace porvik::platform

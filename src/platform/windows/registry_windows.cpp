// The real registry: HKEY_LOCAL_MACHINE to read, the user's HKEY_CURRENT_USER to read and write.
#include <windows.h>

#include <vector>

#include "platform/registry.h"
#include "platform/windows/wide.h"

namespace porvik::platform {

namespace {

// The pointer is good only while the string lives and is unchanged, so callers keep a named string
// for the length of the call.
const wchar_t* wide(const std::u16string& s) {
  return reinterpret_cast<const wchar_t*>(s.c_str());
}

// Owns the handle it is given and closes it once, so a handle must go to one WinKey only. Keys
// returned by open have handles of their own and may outlive their parent.
class WinKey final : public RegistryKey {
 public:
  explicit WinKey(HKEY key) : key_(key) {}
  ~WinKey() override { ::RegCloseKey(key_); }

  EnumResult subkey(std::uint32_t index) override {
    wchar_t name[2048];
    // Counted in UTF-16 units: the room including the terminating zero on the way in, the name
    // without it on the way out.
    DWORD length = 2048;
    const LSTATUS rc = ::RegEnumKeyExW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return NoMoreItems{};
    // These codes concern the key itself rather than one index, so they are reported with the flag
    // set.
    if (rc == ERROR_KEY_DELETED || rc == ERROR_INVALID_HANDLE || rc == ERROR_BADKEY) return EnumFailed{true};
    if (rc != ERROR_SUCCESS) return EnumFailed{};
    return std::u16string(reinterpret_cast<const char16_t*>(name), length);
  }

  std::unique_ptr<RegistryKey> open(const std::u16string& name) override {
    HKEY sub = nullptr;
    if (::RegOpenKeyExW(key_, wide(name), 0, KEY_READ, &sub) != ERROR_SUCCESS) return nullptr;
    return std::make_unique<WinKey>(sub);
  }

  std::optional<RegistryValue> value(std::u16string_view name) override {
    // A view need not end in a zero, which the system call requires, so the name is copied first.
    const std::u16string value_name(name);
    std::vector<BYTE> buffer(2048);
    DWORD type = 0;
    for (;;) {
      // Set again on each round because the call overwrites it. A value of 5000 bytes first gives
      // ERROR_MORE_DATA and size 5000, then fits; the loop also covers a value that grows in
      // between.
      DWORD size = static_cast<DWORD>(buffer.size());
      const LSTATUS rc = ::RegQueryValueExW(key_, wide(value_name), nullptr, &type, buffer.data(), &size);
      if (rc == ERROR_MORE_DATA) {
        buffer.resize(size);
        continue;
      }
      if (rc != ERROR_SUCCESS) return std::nullopt;
      return RegistryValue{static_cast<RegistryType>(type),
                           std::string(reinterpret_cast<const char*>(buffer.data()), size)};
    }
  }

  std::expected<void, std::string> set_value(std::u16string_view name, const RegistryValue& value) override {
    const std::u16string value_name(name);
    const LSTATUS rc = ::RegSetValueExW(key_, wide(value_name), 0, static_cast<DWORD>(value.type),
                                        reinterpret_cast<const BYTE*>(value.data.data()),
                                        static_cast<DWORD>(value.data.size()));
    if (rc != ERROR_SUCCESS) return std::unexpected(win32_error_text(static_cast<DWORD>(rc)));
    return {};
  }

  std::expected<void, std::string> delete_value(std::u16string_view name) override {
    const std::u16string value_name(name);
    const LSTATUS rc = ::RegDeleteValueW(key_, wide(value_name));
    // A value that is already gone counts as deleted, so repeating the call succeeds.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
      return std::unexpected(win32_error_text(static_cast<DWORD>(rc)));
    return {};
  }

 private:
  HKEY key_;
};

class WinRegistry final : public Registry {
 public:
  std::unique_ptr<RegistryKey> open_machine_key(std::u16string_view path) override {
    const std::u16string p(path);
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(p), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
    return std::make_unique<WinKey>(key);
  }

  std::expected<std::unique_ptr<RegistryKey>, std::string> create_user_key(
      std::u16string_view path) override {
    const std::u16string p(path);
    HKEY key = nullptr;
    // Opens the key if it exists and creates it otherwise. Only keys from here have write access;
    // set_value and delete_value need it, and those from open or open_machine_key are opened with
    // KEY_READ.
    const LSTATUS rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, wide(p), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                         nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return std::unexpected(win32_error_text(static_cast<DWORD>(rc)));
    return std::make_unique<WinKey>(key);
  }
};

}  // namespace

std::unique_ptr<Registry> system_registry() {
  return std::make_unique<WinRegistry>();
}

}  // namespace porvik::platform

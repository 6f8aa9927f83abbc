#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The registry: read access to the machine-wide list of installed programs under HKEY_LOCAL_MACHINE, and
// the user's own keys under HKEY_CURRENT_USER to read and write (the Run value that starts the program
// at login). Windows uses the real registry; Linux an emulation of it under the user's data folder (keys
// are folders, values are files named <value>.<TYPE>; see docs/architecture.md).
namespace porvik::platform {

enum class RegistryType : std::uint32_t {
  None = 0,
  String = 1,        // REG_SZ
  ExpandString = 2,  // REG_EXPAND_SZ
  Binary = 3,        // REG_BINARY
  DWord = 4,         // REG_DWORD
  MultiString = 7,   // REG_MULTI_SZ
  QWord = 11,        // REG_QWORD
};

struct RegistryValue {
  RegistryType type = RegistryType::None;
  std::string data;  // the value's raw bytes; strings are UTF-16LE, as the registry keeps them
  bool operator==(const RegistryValue&) const = default;
};

struct NoMoreItems {};
// A failure at one index. `whole_key` when the key itself is gone or unusable (deleted, an invalid
// handle), so every later index would fail the same way.
struct EnumFailed {
  bool whole_key = false;
};
using EnumResult = std::variant<std::u16string, NoMoreItems, EnumFailed>;

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;  // closes the key
  // The name of the subkey at `index` (enumeration order), or the end, or a failure at that index.
  virtual EnumResult subkey(std::uint32_t index) = 0;
  // Opens a subkey for reading; nullptr when it cannot be opened.
  virtual std::unique_ptr<RegistryKey> open(const std::u16string& name) = 0;
  // Reads a value; nullopt when it is missing or cannot be read.
  virtual std::optional<RegistryValue> value(std::u16string_view name) = 0;
  // Writes a value, replacing any of the same name, in a key opened for writing. Errors are the system's
  // text.
  [[nodiscard]] virtual std::expected<void, std::string> set_value(std::u16string_view name,
                                                                   const RegistryValue& value) = 0;
  // Removes a value; one that is not there counts as removed.
  [[nodiscard]] virtual std::expected<void, std::string> delete_value(std::u16string_view name) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens a key under HKEY_LOCAL_MACHINE with read access; nullptr when it cannot be opened.
  virtual std::unique_ptr<RegistryKey> open_machine_key(std::u16string_view path) = 0;
  // Opens a key under HKEY_CURRENT_USER for reading and writing, creating it and its parents if missing.
  [[nodiscard]] virtual std::expected<std::unique_ptr<RegistryKey>, std::string> create_user_key(
      std::u16string_view path) = 0;
};

// A REG_SZ value holding `text` (UTF-8), as the registry keeps it: UTF-16LE with its terminating NUL.
RegistryValue registry_string(std::string_view text);

// The registry of this system.
std::unique_ptr<Registry> system_registry();

}  // namespace porvik::platform

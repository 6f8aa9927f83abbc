// The emulated registry: HKEY_LOCAL_MACHINE is the folder <data>/registry/HKEY_LOCAL_MACHINE (and
// HKEY_CURRENT_USER its sibling), a key is a folder (path components separated by '\' in key paths), a value
// is a file <name>.<TYPE> whose content is the value's data: UTF-8 text for the string types (NULs separate
// REG_MULTI_SZ items), decimal text for REG_DWORD and REG_QWORD, raw bytes for REG_BINARY. Plug-in installers
// on Linux write their uninstall entries here.
#include "platform/linux/registry_linux.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "common/identity.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/utf16.h"

namespace porvik::platform {

namespace fs = std::filesystem;

namespace {

// Pairs a file suffix with a registry type. Writing looks up the suffix by type, reading the type
// by suffix.
struct TypeName {
  std::string_view suffix;
  RegistryType type;
};
constexpr TypeName kTypes[] = {
    {".REG_SZ", RegistryType::String},
    {".REG_EXPAND_SZ", RegistryType::ExpandString},
    {".REG_MULTI_SZ", RegistryType::MultiString},
    {".REG_DWORD", RegistryType::DWord},
    {".REG_QWORD", RegistryType::QWord},
    {".REG_BINARY", RegistryType::Binary},
};

bool iequals(std::string_view a, std::string_view b) {
  // The casts matter: tolower is undefined for negative values, which bytes of UTF-8 text can be
  // where char is signed.
  return std::ranges::equal(
      a, b, [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

// Lowest byte first: 258 in 4 bytes becomes 02 01 00 00.
std::string little_endian(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

}  // namespace

// Turns a value's registry bytes into the file's content; decode_registry_file goes the other way.
// Strings are UTF-16 in memory and UTF-8 on disk, and numbers are little-endian in memory and
// decimal on disk.
std::string encode_registry_file(const RegistryValue& value) {
  switch (value.type) {
    case RegistryType::String:
    case RegistryType::ExpandString:
    case RegistryType::MultiString: {
      // The bytes are copied instead of being read in place, since a byte string need not be
      // aligned for 16-bit units. An odd last byte is dropped: 5 bytes give 2 units.
      std::u16string wide(value.data.size() / 2, u'\0');
      std::memcpy(wide.data(), value.data.data(), wide.size() * 2);
      return utf16_to_utf8(wide);
    }
    case RegistryType::DWord:
    case RegistryType::QWord: {
      std::uint64_t number = 0;
      // Runs from the last byte to the first, as the last is the most significant: 02 01 00 00
      // gives 258.
      for (std::size_t i = value.data.size(); i-- > 0;)
        number = (number << 8) | static_cast<unsigned char>(value.data[i]);
      return std::to_string(number);
    }
    default:
      return value.data;
  }
}

std::optional<RegistryValue> decode_registry_file(RegistryType type, std::string_view content) {
  switch (type) {
    case RegistryType::String:
    case RegistryType::ExpandString:
    case RegistryType::MultiString: {
      const std::u16string wide = utf8_to_utf16(content);
      return RegistryValue{type, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2)};
    }
    case RegistryType::DWord:
    case RegistryType::QWord: {
      // A number that is not plain decimal or does not fit the type cannot be read, as the
      // registry could not hold it.
      const bool dword = type == RegistryType::DWord;
      std::uint64_t number = 0;
      const auto [end, ec] = std::from_chars(content.data(), content.data() + content.size(), number);
      // The whole content must be the number. from_chars skips no spaces and accepts no sign here,
      // so "12" followed by a line break is refused, as is 4294967296 for a DWORD.
      if (content.empty() || ec != std::errc() || end != content.data() + content.size() ||
          (dword && number > 0xFFFFFFFFu)) {
        return std::nullopt;
      }
      return RegistryValue{type, little_endian(number, dword ? 4 : 8)};
    }
    default:
      return RegistryValue{type, std::string(content)};
  }
}

namespace {

// One key backed by its folder. The subkey names are read once, on construction, so folders added
// later show up only in a newly opened key; values are looked up on disk at each call.
class FolderKey final : public RegistryKey {
 public:
  explicit FolderKey(fs::path dir) : dir_(std::move(dir)) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
      if (entry.is_directory(ec)) subkeys_.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting gives an index the same meaning whenever the same
    // folders are there.
    std::ranges::sort(subkeys_);
  }

  // Callers count up from 0 until NoMoreItems.
  EnumResult subkey(std::uint32_t index) override {
    if (index >= subkeys_.size()) return NoMoreItems{};
    return utf8_to_utf16(subkeys_[index]);
  }

  std::unique_ptr<RegistryKey> open(const std::u16string& name) override {
    const fs::path dir = dir_ / utf16_to_utf8(name);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return nullptr;
    return std::make_unique<FolderKey>(dir);
  }

  // A missing value and one whose content does not decode look the same to the caller: nullopt.
  std::optional<RegistryValue> value(std::u16string_view name) override {
    const auto found = value_file(utf16_to_utf8(name));
    if (!found) return std::nullopt;
    std::ifstream in(found->first, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return decode_registry_file(found->second, content.str());
  }

  std::expected<void, std::string> set_value(std::u16string_view name, const RegistryValue& value) override {
    const std::string value_name = utf16_to_utf8(name);
    const auto type = std::ranges::find(kTypes, value.type, &TypeName::type);
    // A slash would place the file in another folder, and an empty name would leave a file with
    // nothing but a suffix, which value_file passes over.
    if (type == std::end(kTypes) || value_name.empty() || value_name.find('/') != std::string::npos) {
      return std::unexpected(std::string("The parameter is incorrect."));
    }
    // The type is part of the file name, so writing Size as a DWORD beside an old Size.REG_SZ
    // would leave two files for one value. The old file goes first, also when its name differs
    // only in case. Should the write then fail, the value is gone.
    if (auto removed = delete_value(name); !removed) return removed;
    return write_file_atomic(dir_ / (value_name + std::string(type->suffix)), encode_registry_file(value));
  }

  std::expected<void, std::string> delete_value(std::u16string_view name) override {
    const auto found = value_file(utf16_to_utf8(name));
    std::error_code ec;
    // remove returns false both for a missing file and for an error; only ec tells them apart.
    // Deleting a value that is not there succeeds.
    if (found && !fs::remove(found->first, ec) && ec) return std::unexpected(os_error_text(ec));
    return {};
  }

 private:
  // The file of a value, whatever its type; names match without regard to ASCII case.
  std::optional<std::pair<fs::path, RegistryType>> value_file(const std::string& wanted) const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
      if (!entry.is_regular_file(ec)) continue;
      const std::string file = entry.path().filename().string();
      for (const auto& [suffix, type] : kTypes) {
        // The size test skips a file named just ".REG_SZ", which has no value name.
        if (file.size() <= suffix.size() || !file.ends_with(suffix)) continue;
        if (!iequals(std::string_view(file).substr(0, file.size() - suffix.size()), wanted)) continue;
        return std::pair{entry.path(), type};
      }
    }
    return std::nullopt;
  }

  fs::path dir_;
  std::vector<std::string> subkeys_;
};

// The folder of a key path under one of the roots; nullopt for a path that names no key.
std::optional<fs::path> key_folder(std::string_view root, std::u16string_view path) {
  auto base = user_data_base();
  if (!base) return std::nullopt;
  fs::path dir = *base / std::string(kIdentifier) / "registry" / std::string(root);
  std::string rest = utf16_to_utf8(path);
  std::size_t start = 0;
  // The `<=` gives an empty part after a trailing backslash a turn, so "A\" is refused like "A\\B"
  // and the empty path. After the last part, start is one past the size and the loop ends.
  while (start <= rest.size()) {
    const auto end = std::min(rest.find('\\', start), rest.size());
    const std::string part = rest.substr(start, end - start);
    // Each part must be a single plain folder name; ".." or a slash could otherwise lead out of
    // the registry folder.
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos)
      return std::nullopt;
    dir /= part;
    start = end + 1;
  }
  return dir;
}

class EmulatedRegistry final : public Registry {
 public:
  // Machine keys are only opened here: a missing one gives null and no folder is made.
  std::unique_ptr<RegistryKey> open_machine_key(std::u16string_view path) override {
    const auto dir = key_folder("HKEY_LOCAL_MACHINE", path);
    std::error_code ec;
    if (!dir || !fs::is_directory(*dir, ec)) return nullptr;
    return std::make_unique<FolderKey>(*dir);
  }

  // Makes the folders missing along the path; a key that already exists is simply opened with its
  // values intact.
  std::expected<std::unique_ptr<RegistryKey>, std::string> create_user_key(
      std::u16string_view path) override {
    const auto dir = key_folder("HKEY_CURRENT_USER", path);
    if (!dir) return std::unexpected(std::string("The parameter is incorrect."));
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    return std::make_unique<FolderKey>(*dir);
  }
};

}  // namespace

// The object holds no state of its own. Everything lives in the folders, so separate instances see
// the same keys.
std::unique_ptr<Registry> system_registry() {
  return std::make_unique<EmulatedRegistry>();
}

}  // namespace porvik::platform

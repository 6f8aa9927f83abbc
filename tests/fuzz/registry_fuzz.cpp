// Registry values: the emulated registry's value files (a type and the file's bytes) and the
// values the plug-in list reads, raw as the Windows registry hands them out (any type, any length).
// A value file that reads writes back to a file that reads as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/registry_linux.h"
#include "platform/registry.h"
#include "platform/utf16.h"
#include "plugins/inventory.h"

namespace pf = porvik::platform;

namespace {

// One uninstall location holding one subkey with one DisplayVersion value.
class OneKey final : public pf::RegistryKey {
 public:
  OneKey(std::u16string name, std::optional<pf::RegistryValue> value)
      : name_(std::move(name)), value_(std::move(value)) {}
  pf::EnumResult subkey(std::uint32_t index) override {
    if (index == 0) return name_;
    return pf::NoMoreItems{};
  }
  std::unique_ptr<pf::RegistryKey> open(const std::u16string& name) override {
    if (name != name_) return nullptr;
    return std::make_unique<OneKey>(u"", value_);
  }
  std::optional<pf::RegistryValue> value(std::u16string_view name) override {
    if (name != u"DisplayVersion") return std::nullopt;
    return value_;
  }
  std::expected<void, std::string> set_value(std::u16string_view, const pf::RegistryValue&) override {
    return std::unexpected(std::string("read only"));
  }
  std::expected<void, std::string> delete_value(std::u16string_view) override {
    return std::unexpected(std::string("read only"));
  }

 private:
  std::u16string name_;
  std::optional<pf::RegistryValue> value_;
};

class OneKeyRegistry final : public pf::Registry {
 public:
  OneKeyRegistry(std::u16string name, std::optional<pf::RegistryValue> value)
      : name_(std::move(name)), value_(std::move(value)) {}
  std::unique_ptr<pf::RegistryKey> open_machine_key(std::u16string_view) override {
    return std::make_unique<OneKey>(name_, value_);
  }
  std::expected<std::unique_ptr<pf::RegistryKey>, std::string> create_user_key(std::u16string_view) override {
    return std::unexpected(std::string("read only"));
  }

 private:
  std::u16string name_;
  std::optional<pf::RegistryValue> value_;
};

constexpr pf::RegistryType kTypes[] = {
    pf::RegistryType::None,   pf::RegistryType::String, pf::RegistryType::ExpandString,
    pf::RegistryType::Binary, pf::RegistryType::DWord,  pf::RegistryType::MultiString,
    pf::RegistryType::QWord,
};

void scan(std::u16string key_name, std::optional<pf::RegistryValue> value) {
  OneKeyRegistry registry(std::move(key_name), std::move(value));
  const auto found = porvik::scan_installed_plugins(registry);
  if (!found || found->size() > 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const pf::RegistryType type = kTypes[data[0] % std::size(kTypes)];
  const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);

  if (type != pf::RegistryType::None) {
    if (const auto value = pf::decode_registry_file(type, content)) {
      const auto again = pf::decode_registry_file(type, pf::encode_registry_file(*value));
      if (!again || *again != *value) std::abort();
      scan(u"com.velmora.fuzz_is1", *value);
    }
  }
  // The raw value, and the same bytes as the key's name.
  scan(u"com.velmora.fuzz_is1", pf::RegistryValue{type, std::string(content)});
  std::u16string name(content.size() / 2, u'\0');
  for (std::size_t i = 0; i < name.size(); ++i) {
    name[i] = static_cast<char16_t>(static_cast<unsigned char>(content[2 * i]) |
                                    static_cast<unsigned char>(content[2 * i + 1]) << 8);
  }
  scan(name, pf::registry_string("1.0.0"));
  return 0;
}

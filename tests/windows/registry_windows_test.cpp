// The plug-in scan against the real registry: uninstall entries written with RegCreateKeyExW and
// RegSetValueExW under HKEY_LOCAL_MACHINE, and read back through the product's registry backend.
#include <windows.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/login_item.h"
#include "platform/registry.h"
#include "platform/registry_write_contract.h"
#include "platform/utf16.h"
#include "plugins/inventory_contract.h"

namespace porvik {
namespace {

using platform::RegistryType;

// Indexed by the `wow64` flag of the methods below, so the order counts: false is 0, the plain
// Uninstall key, and true is 1, the one under WOW6432Node.
constexpr const wchar_t* kLocations[] = {
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
    L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

// Copies unit by unit, which keeps surrogate pairs whole because wchar_t on Windows is 16 bits
// wide, like char16_t.
std::wstring wide(std::string_view utf8) {
  const std::u16string text = platform::utf8_to_utf16(utf8);
  return std::wstring(text.begin(), text.end());
}

// Gives a test real machine-wide uninstall entries and the product's reader over them. The
// clean-up runs at both ends, so entries from a run that died halfway are gone before the next one
// counts. Needs the right to write under HKEY_LOCAL_MACHINE.
class WindowsRegistryBackend {
 public:
  WindowsRegistryBackend() { remove_ours(); }
  ~WindowsRegistryBackend() { remove_ours(); }

  // Makes sure the location exists: RegCreateKeyExW opens a key that is already there. It is not
  // put in `created_`, so it stays after the test.
  void location(bool wow64) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLocations[wow64], 0, nullptr, 0, KEY_WRITE, nullptr,
                                &key, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }

  // Writes one value, making the entry on first use; a later call with the same `key_name` opens
  // that key and adds to it. With an empty `value_name` the call makes the key and writes no
  // value. `data` is decimal text for a DWord and UTF-8 otherwise.
  void entry(const std::string& key_name, const std::string& value_name, RegistryType type,
             const std::string& data, bool wow64) {
    const std::wstring path = std::wstring(kLocations[wow64]) + L"\\" + wide(key_name);
    // Noted before the key is made, so the clean-up also covers a test that stops at a later
    // assertion.
    created_.insert(path);
    HKEY key = nullptr;
    ASSERT_EQ(
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS)
        << key_name;
    if (!value_name.empty()) {
      std::string bytes;
      if (type == RegistryType::DWord) {
        // "258" becomes 0x00000102, kept low byte first as 02 01 00 00.
        const DWORD number = static_cast<DWORD>(std::stoul(data));
        bytes.assign(reinterpret_cast<const char*>(&number), sizeof number);
      } else {
        // As the registry keeps strings: UTF-16LE; the NULs in `data` are the value's own.
        const std::u16string text = platform::utf8_to_utf16(data);
        // Two bytes a unit and no terminator added: "1.0" with its own NUL gives 8 bytes, 3000
        // letters give 6000 with no NUL at the end.
        bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
      }
      // An EXPECT, not an ASSERT, so that a failed write still reaches the close below. The
      // enumerator goes to Windows as the type number, so RegistryType has to keep the REG_
      // values.
      EXPECT_EQ(
          ::RegSetValueExW(key, wide(value_name).c_str(), 0, static_cast<DWORD>(type),
                           reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())),
          ERROR_SUCCESS)
          << key_name;
    }
    ::RegCloseKey(key);
  }

  platform::Registry& registry() { return *registry_; }

 private:
  // Every key a test made, and any plug-in key an earlier run left behind.
  void remove_ours() {
    for (const auto& path : created_) ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    created_.clear();
    for (const wchar_t* location : kLocations) {
      HKEY key = nullptr;
      if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, location, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        continue;
      // Names are gathered first and deleted after the loop: deleting while enumerating would move
      // later keys to lower indexes, and some would be skipped.
      std::vector<std::wstring> doomed;
      for (DWORD i = 0;; ++i) {
        wchar_t name[2048];
        // Holds the buffer's size going in and the name's length without its NUL coming out, so it
        // is set anew each time round.
        DWORD length = 2048;
        if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
          break;
        const std::wstring n(name, length);
        if (::CompareStringOrdinal(n.c_str(), 12, L"com.velmora.", 12, TRUE) == CSTR_EQUAL ||
            n.find(L"velmora") != std::wstring::npos) {
          doomed.push_back(n);
        }
      }
      for (const auto& n : doomed) ::RegDeleteTreeW(key, n.c_str());
      ::RegCloseKey(key);
    }
  }

  std::set<std::wstring> created_;
  std::unique_ptr<platform::Registry> registry_ = platform::system_registry();
};

// The backend's own view of enumeration: every subkey, then ERROR_NO_MORE_ITEMS for good.
TEST(WindowsRegistry, EnumeratesSubkeysUntilNoMoreItems) {
  WindowsRegistryBackend backend;
  for (int i = 0; i < 5; ++i)
    backend.entry("com.velmora.e" + std::to_string(i) + "_is1", "", RegistryType::String, "", false);
  auto key = backend.registry().open_machine_key(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
  ASSERT_TRUE(key);
  // Other installed programs may have entries here too, so the test looks for its own five and
  // does not compare the whole set.
  std::set<std::u16string> names;
  std::uint32_t index = 0;
  for (;; ++index) {
    auto entry = key->subkey(index);
    if (std::holds_alternative<platform::NoMoreItems>(entry)) break;
    // A result that is neither a name nor the end stops the test, so it cannot pass for the end of
    // the list.
    ASSERT_TRUE(std::holds_alternative<std::u16string>(entry)) << index;
    names.insert(std::get<std::u16string>(entry));
  }
  EXPECT_TRUE(std::holds_alternative<platform::NoMoreItems>(key->subkey(index + 1)));
  for (int i = 0; i < 5; ++i) {
    const std::string name = "com.velmora.e" + std::to_string(i) + "_is1";
    EXPECT_TRUE(names.contains(platform::utf8_to_utf16(name))) << name;
  }
  EXPECT_FALSE(key->open(u"com.velmora.missing_is1"));
  EXPECT_FALSE(backend.registry().open_machine_key(u"SOFTWARE\\Velmora\\Nothing\\Here"));
}

// Raw values come back as the registry keeps them: type, bytes and trailing NULs included.
TEST(WindowsRegistry, ValuesKeepTheirTypeAndBytes) {
  WindowsRegistryBackend backend;
  // The length is given because a plain literal would stop at the first NUL and lose the one under
  // test.
  backend.entry("com.velmora.v_is1", "Text", RegistryType::String, std::string("1.0\0", 4), false);
  backend.entry("com.velmora.v_is1", "Number", RegistryType::DWord, "258", false);
  backend.entry("com.velmora.v_is1", "Long", RegistryType::String, std::string(3000, 'x'), false);
  auto location =
      backend.registry().open_machine_key(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
  ASSERT_TRUE(location);
  auto key = location->open(u"com.velmora.v_is1");
  ASSERT_TRUE(key);

  // Written as "Text": the registry matches value names whatever their case.
  const auto text = key->value(u"text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->type, RegistryType::String);
  // The literal is split because \0 followed by the digit 0 would be read as a single octal
  // escape.
  EXPECT_EQ(text->data, std::string("1\0.\0"
                                    "0\0\0\0",
                                    8));
  const auto number = key->value(u"Number");
  ASSERT_TRUE(number);
  EXPECT_EQ(number->type, RegistryType::DWord);
  EXPECT_EQ(number->data, std::string("\x02\x01\0\0", 4));
  const auto long_value = key->value(u"Long");  // ERROR_MORE_DATA first, then the grown buffer
  ASSERT_TRUE(long_value);
  // Wine (like Windows for an unterminated string) may hand back a terminating NUL of its own.
  std::string x_units;
  for (int i = 0; i < 3000; ++i) x_units += std::string("x\0", 2);
  EXPECT_EQ(long_value->data.substr(0, 6000), x_units);
  EXPECT_TRUE(long_value->data.size() == 6000u || long_value->data.substr(6000) == std::string(2, '\0'));
  EXPECT_FALSE(key->value(u"Missing"));
}

// The user's keys, written through the product's backend; the test's key is removed afterwards.
class WindowsUserRegistryBackend {
 public:
  WindowsUserRegistryBackend() { ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot); }
  ~WindowsUserRegistryBackend() { ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestRoot); }
  platform::Registry& registry() { return *registry_; }

 private:
  static constexpr const wchar_t* kTestRoot = L"Software\\Velmora Porvik Tests";
  std::unique_ptr<platform::Registry> registry_ = platform::system_registry();
};

// "Start at login" on Windows: the per-user Run value, as Windows reads it, written and removed.
TEST(WindowsLoginItem, IsTheQuotedProgramInTheUsersRunKey) {
  constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // Starts from a known state in the user's real Run key; switching off needs no program path.
  ASSERT_TRUE(platform::set_login_item(false, {}));
  EXPECT_EQ(platform::login_item_enabled(), false);

  // Nothing is created at this path; only the text matters. Without the quotes, Windows could cut
  // the command at the first space, after C:\Program.
  const std::filesystem::path program =
      L"C:\\Program Files\\Velmora Porvik \u2013 \u00e9\\velmora-porvik.exe";
  ASSERT_TRUE(platform::set_login_item(true, program));
  EXPECT_EQ(platform::login_item_enabled(), true);
  wchar_t data[512];
  // In bytes, not characters. RegGetValueW overwrites it with the length it stored, hence the
  // reset before the second read.
  DWORD size = sizeof data;
  DWORD type = 0;
  // Accepts any type, so a wrong one shows up in the check of `type` and not as a failed read.
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kRun, L"Velmora Porvik", RRF_RT_ANY, &type, data, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(data), L"\"C:\\Program Files\\Velmora Porvik \u2013 \u00e9\\velmora-porvik.exe\"");

  ASSERT_TRUE(platform::set_login_item(false, program));
  EXPECT_EQ(platform::login_item_enabled(), false);
  size = sizeof data;
  EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kRun, L"Velmora Porvik", RRF_RT_ANY, &type, data, &size),
            ERROR_FILE_NOT_FOUND);
  // Given the command-line tool's path, the answer is the program beside it in the same folder.
  EXPECT_EQ(platform::login_command(L"C:\\Apps\\Velmora\\porvikctl.exe"),
            std::filesystem::path(L"C:\\Apps\\Velmora\\velmora-porvik.exe"));
}

}  // namespace
}  // namespace porvik

namespace porvik::test {
// Runs the shared contract tests with each backend as the type; the unnamed namespace around the
// classes is still open to this file through porvik::.
INSTANTIATE_TYPED_TEST_SUITE_P(Windows, InventoryContract, porvik::WindowsRegistryBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Windows, RegistryWriteContract, porvik::WindowsUserRegistryBackend);
}  // namespace porvik::test

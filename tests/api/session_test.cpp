// The session: its stored forms and the credentials it cannot read. How it is written to each store
// is in credential_store_test.cpp.
#include "api/session.h"

#include <gtest/gtest.h>

#include "platform/credentials.h"
#include "support/memory_credential_store.h"
#include "support/secret_service.h"

namespace porvik {
namespace {

using platform::Credential;
using platform::SecretBytes;

// Writes each unit low byte first: '{' (0x7B) becomes 7B 00. Units are not checked, so a lone
// surrogate such as 0xD800 passes through as 00 D8, which a case below needs.
SecretBytes utf16le(std::u16string_view text) {
  SecretBytes out;
  for (const char16_t unit : text) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return out;
}

// Reading is laxer than writing. Members may come in any order, unknown ones are ignored, and an
// array of exactly token and device id is accepted. Both values must be strings, though an empty
// device id is allowed. A repeated member or text after the value makes the whole session
// unreadable.
TEST(SessionJson, WritesCompactlyAndReadsBothForms) {
  EXPECT_EQ(session_to_json({"t\"1", "dev 1"}), R"({"token":"t\"1","device_id":"dev 1"})");
  EXPECT_EQ(credential_target(), "device.com.velmora.porvik");

  const std::pair<std::string, std::optional<Session>> cases[] = {
      {R"({"token":"t","device_id":"d"})", Session{"t", "d"}},
      {R"({ "device_id" : "d", "token" : "t" })", Session{"t", "d"}},
      {R"({"token":"t","device_id":"d","email":"a@b"})", Session{"t", "d"}},
      {R"(["t","d"])", Session{"t", "d"}},
      {R"({"token":"t","device_id":""})", Session{"t", ""}},
      {R"({"token":"t"})", std::nullopt},
      {R"({"token":"t","device_id":5})", std::nullopt},
      {R"({"token":"t","device_id":"d","token":"u"})", std::nullopt},
      {R"(["t"])", std::nullopt},
      {R"(["t","d","e"])", std::nullopt},
      {R"(["t",1])", std::nullopt},
      {R"("t")", std::nullopt},
      {"", std::nullopt},
      {R"({"token":"t","device_id":"d"} x)", std::nullopt},
  };
  for (const auto& [text, session] : cases) EXPECT_EQ(session_from_json(text), session) << text;
}

// Puts an in-memory store in place of the system's for the length of each test.
class SessionStoreTest : public ::testing::Test {
 protected:
  SessionStoreTest() { use_credential_store(&store); }
  // The destructor's body runs before the members are destroyed, so the pointer is reset while
  // store still exists.
  ~SessionStoreTest() override { use_credential_store(nullptr); }

  // Dereferences the outer result unchecked, so it may be called only while reads succeed, that
  // is, with no read_failure set.
  std::optional<Credential> stored() { return *store.read(credential_target()); }
  // Writes straight to the store, past save_session, so that a test can plant bytes the product
  // would not write.
  void put(SecretBytes blob, std::string user = "device") {
    ASSERT_TRUE(store.write(credential_target(), Credential{std::move(user), "", "", std::move(blob)}));
  }

  test::MemoryCredentialStore store;
};

TEST_F(SessionStoreTest, UnreadableCredentialsLoadAsNothingAndStay) {
  SecretBytes odd = utf16le(u"{\"token\":\"t\",\"device_id\":\"d\"}");
  // The 58 bytes before this one are a complete session, so the odd length alone must make it
  // unreadable.
  odd.push_back('x');
  const std::pair<const char*, SecretBytes> cases[] = {
      {"odd length", odd},
      {"token only", utf16le(u"{\"token\":\"t\"}")},
      {"empty", SecretBytes{}},
      {"unpaired surrogate", utf16le(u"{\"token\":\"\xD800\",\"device_id\":\"d\"}")},
      {"UTF-8 instead of UTF-16", SecretBytes{'{', '}'}},
  };
  for (const auto& [name, blob] : cases) {
    // Each write replaces the previous credential under the same target.
    put(blob);
    EXPECT_FALSE(load_session()) << name;
    // Loading must not delete or rewrite what it can't read. This also guards the dereference on
    // the next line.
    ASSERT_TRUE(stored()) << name;
    EXPECT_EQ(stored()->blob, blob) << name;
  }
  // The looser forms are accepted from the store too, not just by the parser.
  put(utf16le(u"{\"token\":\"t\",\"device_id\":\"d\",\"email\":\"a@b.example\"}"));
  EXPECT_EQ(load_session(), (Session{"t", "d"}));
  put(utf16le(u"[\"t\",\"d\"]"));
  EXPECT_EQ(load_session(), (Session{"t", "d"}));
}

// A write failure reaches the caller word for word, while a read failure looks like having no
// session.
TEST_F(SessionStoreTest, FailuresOfTheStore) {
  store.write_failure = "Platform failure: Windows error code 1312";
  EXPECT_EQ(save_session({"t", "d"}).error(), "Platform failure: Windows error code 1312");
  store.read_failure = "Couldn't access platform storage: no bus";
  EXPECT_FALSE(load_session());
  // Returns nothing to check: the test passes if the call comes back quietly although reading
  // fails.
  clear_session();
}

// The real keyring: what the product uses on Linux.
class KeyringSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { PORVIK_REQUIRE_SYSTEM_STORE(); }
  // The credential is the product's own, so it must not be left behind in the keyring.
  void TearDown() override { clear_session(); }
};

TEST_F(KeyringSessionTest, AnUnreadableCredentialStaysInPlace) {
  ASSERT_TRUE(save_session({"token-1", "device-1"}));
  auto raw = platform::system_credential_store().read(credential_target());
  ASSERT_TRUE(raw && *raw);
  SecretBytes odd = (*raw)->blob;
  // Starts from what save_session really wrote and cuts one byte, leaving half a UTF-16 unit at
  // the end.
  odd.pop_back();
  ASSERT_TRUE(
      platform::system_credential_store().write(credential_target(), Credential{"device", "", "", odd}));
  EXPECT_FALSE(load_session());
  raw = platform::system_credential_store().read(credential_target());
  ASSERT_TRUE(raw && *raw);
  // Compared byte for byte, read directly from the keyring: the failed load changed nothing.
  EXPECT_EQ((*raw)->blob, odd);
}

}  // namespace
}  // namespace porvik

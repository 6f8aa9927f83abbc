// The session: its stored forms, and how it lives in the credential store.
#include "api/session.h"

#include <gtest/gtest.h>

#include "platform/credentials.h"
#include "support/memory_credential_store.h"
#include "support/secret_service.h"

namespace porvik {
namespace {

using platform::Credential;
using platform::SecretBytes;

SecretBytes utf16le(std::u16string_view text) {
  SecretBytes out;
  for (const char16_t unit : text) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return out;
}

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

class SessionStoreTest : public ::testing::Test {
 protected:
  SessionStoreTest() { use_credential_store(&store); }
  ~SessionStoreTest() override { use_credential_store(nullptr); }

  std::optional<Credential> stored() { return *store.read(credential_target()); }
  void put(SecretBytes blob, std::string user = "device") {
    ASSERT_TRUE(store.write(credential_target(), Credential{std::move(user), "", "", std::move(blob)}));
  }

  test::MemoryCredentialStore store;
};

TEST_F(SessionStoreTest, SavesTheCredentialInItsExactForm) {
  ASSERT_TRUE(save_session({"tøken", "dev-1"}));
  const auto credential = stored();
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->user_name, "device");
  EXPECT_EQ(credential->comment, "");
  EXPECT_EQ(credential->target_alias, "");
  EXPECT_EQ(credential->blob, utf16le(u"{\"token\":\"tøken\",\"device_id\":\"dev-1\"}"));
  EXPECT_EQ(load_session(), (Session{"tøken", "dev-1"}));

  clear_session();
  EXPECT_FALSE(stored());
  EXPECT_FALSE(load_session());
  clear_session();  // nothing there: nothing happens
}

TEST_F(SessionStoreTest, OverwritingKeepsWhatAnotherProgramSet) {
  ASSERT_TRUE(store.write(credential_target(), Credential{"someone", "my note", "my alias", utf16le(u"old")}));
  ASSERT_TRUE(save_session({"t", "d"}));
  const auto credential = stored();
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->user_name, "someone");
  EXPECT_EQ(credential->comment, "my note");
  EXPECT_EQ(credential->target_alias, "my alias");
  EXPECT_EQ(load_session(), (Session{"t", "d"}));
}

TEST_F(SessionStoreTest, UnreadableCredentialsLoadAsNothingAndStay) {
  SecretBytes odd = utf16le(u"{\"token\":\"t\",\"device_id\":\"d\"}");
  odd.push_back('x');
  const std::pair<const char*, SecretBytes> cases[] = {
      {"odd length", odd},
      {"token only", utf16le(u"{\"token\":\"t\"}")},
      {"empty", SecretBytes{}},
      {"unpaired surrogate", utf16le(u"{\"token\":\"\xD800\",\"device_id\":\"d\"}")},
      {"UTF-8 instead of UTF-16", SecretBytes{'{', '}'}},
  };
  for (const auto& [name, blob] : cases) {
    put(blob);
    EXPECT_FALSE(load_session()) << name;
    ASSERT_TRUE(stored()) << name;
    EXPECT_EQ(stored()->blob, blob) << name;
  }
  put(utf16le(u"{\"token\":\"t\",\"device_id\":\"d\",\"email\":\"a@b.example\"}"));
  EXPECT_EQ(load_session(), (Session{"t", "d"}));
  put(utf16le(u"[\"t\",\"d\"]"));
  EXPECT_EQ(load_session(), (Session{"t", "d"}));
}

TEST_F(SessionStoreTest, FailuresOfTheStore) {
  // 1253 characters of token make the JSON 1280 UTF-16 units: the most that fits.
  ASSERT_TRUE(save_session({std::string(1253, 't'), ""}));
  auto too_long = save_session({std::string(1254, 't'), ""});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "Value of 'password encoded as UTF-16' is longer than the platform limit of 2560 chars");
  EXPECT_EQ(load_session()->token.size(), 1253u);

  store.write_failure = "Platform failure: Windows error code 1312";
  EXPECT_EQ(save_session({"t", "d"}).error(), "Platform failure: Windows error code 1312");
  store.read_failure = "Couldn't access platform storage: no bus";
  EXPECT_FALSE(load_session());
}

// The real keyring: what the product uses on Linux.
class KeyringSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { PORVIK_REQUIRE_SYSTEM_STORE(); }
  void TearDown() override { clear_session(); }
};

TEST_F(KeyringSessionTest, SessionLivesInTheKeyring) {
  ASSERT_TRUE(save_session({"token-1", "device-1"}));
  auto raw = platform::system_credential_store().read(credential_target());
  ASSERT_TRUE(raw && *raw);
  EXPECT_EQ((*raw)->user_name, "device");
  EXPECT_EQ((*raw)->blob, utf16le(u"{\"token\":\"token-1\",\"device_id\":\"device-1\"}"));
  EXPECT_EQ(load_session(), (Session{"token-1", "device-1"}));

  SecretBytes odd = (*raw)->blob;
  odd.pop_back();
  ASSERT_TRUE(platform::system_credential_store().write(credential_target(), Credential{"device", "", "", odd}));
  EXPECT_FALSE(load_session());
  raw = platform::system_credential_store().read(credential_target());
  ASSERT_TRUE(raw && *raw) << "an unreadable credential stays in place";
  EXPECT_EQ((*raw)->blob, odd);

  clear_session();
  EXPECT_FALSE(load_session());
}

}  // namespace
}  // namespace porvik

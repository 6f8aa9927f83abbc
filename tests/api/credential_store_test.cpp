// One contract for every credential store: the system's (the Secret Service, a real GNOME Keyring
// under scripts/with-test-env, on Linux; the Credential Manager on Windows, run under Wine by
// scripts/test-windows) and the in-memory store the other tests use. The session is checked on each
// store too, as the product writes it.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "api/session.h"
#include "platform/credentials.h"
#include "support/memory_credential_store.h"
#include "support/secret_service.h"

namespace porvik {
namespace {

using platform::Credential;
using platform::CredentialStore;
using platform::SecretBytes;

struct SystemStore {
  static constexpr bool kReal = true;
  CredentialStore& get() { return platform::system_credential_store(); }
};

struct MemoryStore {
  static constexpr bool kReal = false;
  CredentialStore& get() { return store; }
  test::MemoryCredentialStore store;
};

template <typename Backend>
class CredentialStoreContract : public ::testing::Test {
 protected:
  void SetUp() override {
    if constexpr (Backend::kReal) PORVIK_REQUIRE_SYSTEM_STORE();
    target = "com.velmora.porvik.test." + std::to_string(std::random_device{}());
  }
  void TearDown() override { (void)store().remove(target); }

  CredentialStore& store() { return backend.get(); }

  Backend backend;
  std::string target;
};

using Backends = ::testing::Types<SystemStore, MemoryStore>;
TYPED_TEST_SUITE(CredentialStoreContract, Backends);

Credential credential(std::string user, std::string comment, std::string alias, SecretBytes blob) {
  return Credential{std::move(user), std::move(comment), std::move(alias), std::move(blob)};
}

void expect_same(const Credential& got, const Credential& want) {
  EXPECT_EQ(got.user_name, want.user_name);
  EXPECT_EQ(got.comment, want.comment);
  EXPECT_EQ(got.target_alias, want.target_alias);
  EXPECT_EQ(got.blob, want.blob);
}

TYPED_TEST(CredentialStoreContract, AMissingCredentialReadsAsNothing) {
  auto read = this->store().read(this->target);
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(*read);
  EXPECT_FALSE(this->store().remove(this->target));
}

TYPED_TEST(CredentialStoreContract, EveryFieldComesBackAsWritten) {
  // Odd length, zero bytes and bytes that are no text: the blob is bytes, not a string.
  const Credential written = credential("device", "", "", SecretBytes{'{', 0, 0xFF, 0xD8, 0x00, 'x', 0x7F});
  ASSERT_TRUE(this->store().write(this->target, written));
  auto read = this->store().read(this->target);
  ASSERT_TRUE(read && *read);
  expect_same(**read, written);

  const Credential other = credential("Änne", "set by hand", "alias", SecretBytes{});
  ASSERT_TRUE(this->store().write(this->target, other));
  read = this->store().read(this->target);
  ASSERT_TRUE(read && *read);
  expect_same(**read, other);

  EXPECT_TRUE(this->store().remove(this->target));
  read = this->store().read(this->target);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read) << "one credential per target, and it is gone";
}

TYPED_TEST(CredentialStoreContract, TheBlobLimitIsTheCredentialManagers) {
  const Credential largest = credential("device", "", "", SecretBytes(2560, 'a'));
  ASSERT_TRUE(this->store().write(this->target, largest));

  auto too_big = this->store().write(this->target, credential("device", "", "", SecretBytes(2561, 'b')));
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(),
            "Value of 'password encoded as UTF-16' is longer than the platform limit of 2560 chars");
  auto read = this->store().read(this->target);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->blob, largest.blob);
}

TYPED_TEST(CredentialStoreContract, TargetsDoNotTouchEachOther) {
  const std::string neighbour = this->target + ".neighbour";
  ASSERT_TRUE(this->store().write(this->target, credential("a", "", "", SecretBytes{1})));
  ASSERT_TRUE(this->store().write(neighbour, credential("b", "", "", SecretBytes{2})));
  EXPECT_TRUE(this->store().remove(neighbour));
  auto read = this->store().read(this->target);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->user_name, "a");
}

SecretBytes utf16le(std::u16string_view text) {
  SecretBytes out;
  for (const char16_t unit : text) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return out;
}

// The session's credential on each store. The target is the product's own, so these tests hold the
// session lock (service_tests) or run alone (the Windows tests).
template <typename Backend>
class SessionOnStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if constexpr (Backend::kReal) PORVIK_REQUIRE_SYSTEM_STORE();
    use_credential_store(&backend.get());
    clear_session();
  }
  void TearDown() override {
    clear_session();
    use_credential_store(nullptr);
  }
  std::optional<Credential> stored() {
    auto read = backend.get().read(credential_target());
    EXPECT_TRUE(read) << read.error();
    return read ? *read : std::nullopt;
  }

  Backend backend;
};

TYPED_TEST_SUITE(SessionOnStore, Backends);

TYPED_TEST(SessionOnStore, IsCreatedForTheDeviceReadBackAndDeleted) {
  EXPECT_FALSE(load_session()) << "no credential is no session";
  ASSERT_TRUE(save_session({"t\u00f8ken", "dev-1"}));
  auto credential = this->stored();
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->user_name, "device");
  EXPECT_EQ(credential->comment, "");
  EXPECT_EQ(credential->target_alias, "");
  EXPECT_EQ(credential->blob, utf16le(u"{\"token\":\"t\u00f8ken\",\"device_id\":\"dev-1\"}"));
  EXPECT_EQ(load_session(), (Session{"t\u00f8ken", "dev-1"}));

  clear_session();
  EXPECT_FALSE(this->stored());
  EXPECT_FALSE(load_session());
  clear_session();  // nothing there: nothing happens
}

TYPED_TEST(SessionOnStore, OverwritingKeepsWhatAnotherProgramSet) {
  ASSERT_TRUE(this->backend.get().write(credential_target(),
                                        Credential{"someone", "my note", "my alias", utf16le(u"old")}));
  ASSERT_TRUE(save_session({"t", "d"}));
  auto credential = this->stored();
  ASSERT_TRUE(credential);
  EXPECT_EQ(credential->user_name, "someone");
  EXPECT_EQ(credential->comment, "my note");
  EXPECT_EQ(credential->target_alias, "my alias");
  EXPECT_EQ(load_session(), (Session{"t", "d"}));
}

// Commands run on threads of their own and each reads the session afresh, so reads meet each other
// and a sign-in's write: every read sees one whole session, the one before or the one after.
TYPED_TEST(SessionOnStore, ReadsOnSeveralThreadsMeetingAWriteEachSeeOneWholeSession) {
  const Session before{"token-before", "dev-before"}, after{"token-after", "dev-after"};
  ASSERT_TRUE(save_session(before));
  std::vector<std::vector<std::optional<Session>>> seen(4);
  {
    std::vector<std::jthread> readers;
    for (auto& mine : seen) {
      readers.emplace_back([&mine] {
        for (int i = 0; i < 8; ++i) mine.push_back(load_session());
      });
    }
    std::jthread writer([&] { EXPECT_TRUE(save_session(after)); });
  }
  for (const auto& mine : seen) {
    for (const auto& session : mine) {
      ASSERT_TRUE(session);
      EXPECT_TRUE(*session == before || *session == after) << session->token << " " << session->device_id;
    }
  }
  EXPECT_EQ(load_session(), after);
}

TYPED_TEST(SessionOnStore, TheLimitIsCheckedBeforeTheStoreIsAsked) {
  // 1253 characters of token make the JSON 1280 UTF-16 units: the most that fits. Some stores (Wine's
  // Credential Manager among them) would take more; the product refuses it before asking.
  ASSERT_TRUE(save_session({std::string(1253, 't'), ""}));
  auto too_long = save_session({std::string(1254, 'u'), ""});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(),
            "Value of 'password encoded as UTF-16' is longer than the platform limit of 2560 chars");
  EXPECT_EQ(load_session(), (Session{std::string(1253, 't'), ""}));
}

}  // namespace
}  // namespace porvik

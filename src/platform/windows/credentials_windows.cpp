// Credentials in the Windows Credential Manager: generic credentials of the current user.
#include <windows.h>
#include <wincred.h>

#include <string>

#include "platform/credentials.h"
#include "platform/windows/wide.h"

namespace porvik::platform {

namespace {

// The credential's optional texts: a null pointer is the empty text.
std::string text_of(const wchar_t* text) {
  return text ? narrow(text) : std::string();
}

// Gives the listed codes their symbolic names and any other its number: 5 becomes "Windows error
// code 5".
std::string error_detail(DWORD code) {
  switch (code) {
    case ERROR_NO_SUCH_LOGON_SESSION:
      return "Windows ERROR_NO_SUCH_LOGON_SESSION";
    case ERROR_NOT_FOUND:
      return "Windows ERROR_NOT_FOUND";
    case ERROR_BAD_USERNAME:
      return "Windows ERROR_BAD_USERNAME";
    case ERROR_INVALID_FLAGS:
      return "Windows ERROR_INVALID_FLAGS";
    case ERROR_INVALID_PARAMETER:
      return "Windows ERROR_INVALID_PARAMETER";
    default:
      return "Windows error code " + std::to_string(code);
  }
}

// A missing logon session gets wording of its own, since it means the store cannot be reached at
// all.
std::string failure_text(DWORD code) {
  return code == ERROR_NO_SUCH_LOGON_SESSION ? no_storage_access_text(error_detail(code))
                                             : platform_failure_text(error_detail(code));
}

// An empty field is written as no field, as a credential created without it.
LPWSTR optional_field(std::wstring& text) {
  return text.empty() ? nullptr : text.data();
}

// Maps each operation to a Credential Manager call on a generic credential named by the target. It
// keeps no state, so every call asks the system afresh.
class CredentialManagerStore final : public CredentialStore {
 public:
  std::expected<std::optional<Credential>, std::string> read(std::string_view target) override {
    const std::wstring name = wide(target);
    PCREDENTIALW found = nullptr;
    if (!::CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
      // Read at once, before another system call can overwrite the thread's last error.
      const DWORD code = ::GetLastError();
      // A missing credential is a successful answer holding nothing, which lets callers tell it
      // from a failed read.
      if (code == ERROR_NOT_FOUND) return std::optional<Credential>();
      return std::unexpected(failure_text(code));
    }
    Credential credential;
    credential.user_name = text_of(found->UserName);
    credential.comment = text_of(found->Comment);
    credential.target_alias = text_of(found->TargetAlias);
    // The blob is counted bytes without a terminator, so it is copied by size, and before the wipe
    // below clears it.
    credential.blob.assign(found->CredentialBlob, found->CredentialBlob + found->CredentialBlobSize);
    // CredFree releases the system's copy; wipe it first like every other copy of the blob.
    if (found->CredentialBlob && found->CredentialBlobSize) {
      secure_wipe(found->CredentialBlob, found->CredentialBlobSize);
    }
    ::CredFree(found);
    return credential;
  }

  std::expected<void, std::string> write(std::string_view target, const Credential& credential) override {
    // Checked first, so an oversized blob gets its own message and never reaches the system or the
    // cast to DWORD.
    if (credential.blob.size() > kMaxCredentialBlobBytes) return std::unexpected(blob_too_long_text());
    // The entry holds pointers into these strings, so they must stay alive and unchanged until
    // CredWriteW returns.
    std::wstring name = wide(target);
    std::wstring user_name = wide(credential.user_name);
    std::wstring comment = wide(credential.comment);
    std::wstring alias = wide(credential.target_alias);
    // CredWriteW copies the blob; ours is wiped when `blob` is released.
    SecretBytes blob = credential.blob;

    CREDENTIALW entry{};
    entry.Flags = 0;
    entry.Type = CRED_TYPE_GENERIC;
    entry.TargetName = name.data();
    entry.Comment = optional_field(comment);
    entry.CredentialBlobSize = static_cast<DWORD>(blob.size());
    entry.CredentialBlob = blob.empty() ? nullptr : blob.data();
    // Keeps the credential beyond this logon session.
    entry.Persist = CRED_PERSIST_ENTERPRISE;
    entry.AttributeCount = 0;
    entry.Attributes = nullptr;
    entry.TargetAlias = optional_field(alias);
    entry.UserName = optional_field(user_name);
    // CredWriteW replaces a credential of the same name and type, so this both creates and
    // updates.
    if (!::CredWriteW(&entry, 0)) return std::unexpected(failure_text(::GetLastError()));
    return {};
  }

  // False means that nothing was deleted, whether the credential was missing or the call failed.
  bool remove(std::string_view target) override {
    const std::wstring name = wide(target);
    return ::CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0) != FALSE;
  }
};

}  // namespace

CredentialStore& system_credential_store() {
  // Built on the first call, once even when threads race, and shared by all callers.
  static CredentialManagerStore store;
  return store;
}

}  // namespace porvik::platform

// Session blobs from the credential store: the UTF-16LE blob as another program may have left it,
// read through load_session; whatever reads as a session is saved and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/session.h"
#include "support/memory_credential_store.h"

namespace {

porvik::test::MemoryCredentialStore& memory_store() {
  static porvik::test::MemoryCredentialStore* store = [] {
    auto* s = new porvik::test::MemoryCredentialStore;
    porvik::use_credential_store(s);
    return s;
  }();
  return *store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& store = memory_store();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The same bytes as the JSON text itself.
  if (const auto session = porvik::session_from_json(text)) {
    const auto back = porvik::session_from_json(porvik::session_to_json(*session));
    if (!back || *back != *session) std::abort();
  }

  porvik::platform::Credential credential;
  credential.blob.assign(data, data + size);
  if (!store.write(porvik::credential_target(), credential)) return 0;  // longer than a blob may be
  const auto loaded = porvik::load_session();
  if (!loaded) return 0;
  if (const auto saved = porvik::save_session(*loaded); !saved) return 0;  // too long once re-encoded
  const auto reloaded = porvik::load_session();
  if (!reloaded || *reloaded != *loaded) std::abort();
  return 0;
}

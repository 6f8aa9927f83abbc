/*
 * Turns a session into a credential blob and back: compact JSON, then UTF-16LE on saving, and the
 * reverse on loading. Both directions go through store(), which picks the system's store or the
 * override, and through credential_target(), so they meet at the same entry. A step that fails
 * while loading gives no session. The plain JSON text is wiped when a load or save ends.
 */
#include "api/session.h"

#include <atomic>

#include "common/identity.h"
#include "common/json.h"
#include "platform/credentials.h"

namespace porvik {

namespace {

using platform::SecretBytes;

// Not owned: whoever sets it keeps the store alive until it is replaced or reset to nullptr.
std::atomic<platform::CredentialStore*> g_store_override{nullptr};

platform::CredentialStore& store() {
  platform::CredentialStore* chosen = g_store_override.load();
  return chosen ? *chosen : platform::system_credential_store();
}

// Text as UTF-16 little-endian code units, without a terminating zero.
SecretBytes to_utf16le(std::string_view utf8) {
  SecretBytes out;
  out.reserve(utf8.size() * 2);
  auto put = [&](char16_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t c = 0xFFFD;
    std::size_t length = 1;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead >> 5) == 0x6 || (lead >> 4) == 0xE || (lead >> 3) == 0x1E) {
      length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
      // Keeps the lead byte's payload bits: for 0xE2 the length is 3, the mask 0x7F >> 3 is 0x0F,
      // and 0x2 is left.
      c = lead & (0x7F >> length);
      bool ok = i + length <= utf8.size();
      for (std::size_t k = 1; ok && k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[i + k]);
        ok = (next >> 6) == 0x2;
        c = (c << 6) | (next & 0x3F);
      }
      if (!ok) {
        // Only the bad lead byte is skipped, so decoding resumes at the very next byte.
        c = 0xFFFD;
        length = 1;
      }
    }
    i += length;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 here: the top ten bits, 0x3D, give 0xD83D and the low ten, 0x200,
      // give 0xDE00.
      c -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (c >> 10)));
      put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      put(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Splits the code point into groups of six bits behind a lead byte that tells the length: U+00E9
// becomes C3 A9, U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The blob as text; nothing for an odd byte count or an unpaired surrogate.
std::optional<std::string> from_utf16le(const SecretBytes& blob) {
  if (blob.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(blob.size() / 2);
  auto unit = [&](std::size_t i) { return static_cast<char16_t>(blob[2 * i] | (blob[2 * i + 1] << 8)); };
  const std::size_t count = blob.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate as the last unit has no partner; the test also keeps unit(i + 1) inside
      // the blob.
      if (i + 1 >= count) return std::nullopt;
      const char16_t low = unit(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
      // The low half is already used, so the loop must step over it, or it would be taken for an
      // unpaired one.
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Wipes a text holding the session before its memory goes back.
struct WipeOnExit {
  // A reference, so the text must be declared before the guard: it is then still alive when the
  // destructor wipes it.
  std::string& text;
  ~WipeOnExit() { platform::secure_wipe(text.data(), text.size()); }
};

}  // namespace

std::string credential_target() {
  return std::string(kCredentialAccount) + "." + std::string(kIdentifier);
}

std::string session_to_json(const Session& session) {
  Json object = Json::object();
  object["token"] = session.token;
  object["device_id"] = session.device_id;
  return to_compact(object);
}

std::optional<Session> session_from_json(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::nullopt;
  const Json& value = *parsed;
  if (value.is_array()) {
    if (value.size() != 2 || !value[0].is_string() || !value[1].is_string()) return std::nullopt;
    return Session{value[0].get<std::string>(), value[1].get<std::string>()};
  }
  if (!value.is_object()) return std::nullopt;
  const auto token = value.find("token");
  const auto device_id = value.find("device_id");
  if (token == value.end() || device_id == value.end() || !token->is_string() || !device_id->is_string()) {
    return std::nullopt;
  }
  return Session{token->get<std::string>(), device_id->get<std::string>()};
}

std::optional<Session> load_session() {
  auto credential = store().read(credential_target());
  // Two layers: the store's read may fail, or succeed and find nothing.
  if (!credential || !*credential) return std::nullopt;
  auto text = from_utf16le((*credential)->blob);
  if (!text) return std::nullopt;
  WipeOnExit wipe{*text};
  return session_from_json(*text);
}

std::expected<void, std::string> save_session(const Session& session) {
  std::string text = session_to_json(session);
  WipeOnExit wipe{text};
  platform::Credential credential;
  credential.blob = to_utf16le(text);
  // Checked before the store is touched, so an oversized session leaves the old credential as it
  // was.
  if (credential.blob.size() > platform::kMaxCredentialBlobBytes) {
    return std::unexpected(platform::blob_too_long_text());
  }
  // What another program set on the credential stays; only the blob is ours to change.
  auto existing = store().read(credential_target());
  // A failed read is treated like a missing credential, and the default user name is used.
  if (existing && *existing) {
    credential.user_name = (*existing)->user_name;
    credential.comment = (*existing)->comment;
    credential.target_alias = (*existing)->target_alias;
  } else {
    credential.user_name = std::string(kCredentialAccount);
  }
  return store().write(credential_target(), credential);
}

void clear_session() {
  (void)store().remove(credential_target());
}

void use_credential_store(platform::CredentialStore* store) {
  g_store_override.store(store);
}

}  // namespace porvik

#include "sync/manifest.h"

#include <optional>

#include "api/api_client.h"
#include "api/session.h"

namespace porvik {

std::expected<Manifest, std::string> fetch_manifest(const Session& session) {
  // The reply is decoded as it arrives: a large library's is tens of megabytes, never held whole.
  std::optional<ManifestReader> reader;
  auto read = api_read(
      session.token, "/library/manifest", kMaxRecordReplyBytes,
      [&](std::uint64_t length) { reader.emplace(static_cast<std::size_t>(length)); },
      [&](std::string_view piece) { return reader->feed(piece); });
  if (!read) return std::unexpected(read.error().text());
  if (!reader) reader.emplace();  // an empty reply: the decoder says what is wrong with it
  return reader->finish();
}

}  // namespace porvik

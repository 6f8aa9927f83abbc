// Service replies: the generic reader (parse_reply), the error of a refused call, and a batch of
// download links paired with the batch's entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_client.h"
#include "menubar/file_grants.h"
#include "sync/download.h"

using porvik::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto error = porvik::detail::api_status_error(porvik::ApiReply{500, std::string(text)});
  if (error.text().empty()) std::abort();

  const auto reply = porvik::parse_reply(text);
  if (!reply) return 0;
  // A generic value is written with its members in order and reads back the same.
  const std::string compact = porvik::to_compact(*reply);
  const auto again = porvik::parse_reply(compact);
  if (!again || *again != *reply || porvik::to_compact(*again) != compact) std::abort();

  // The batch asks for every name the reply offers and two it does not.
  std::vector<porvik::ManifestFile> batch;
  const Json* urls = nullptr;
  if (reply->is_object() && reply->contains("urls") && (*reply)["urls"].is_object()) urls = &(*reply)["urls"];
  if (urls) {
    for (const auto& [name, link] : urls->items())
      batch.push_back({.sample_id = name, .pack_code = "PK", .path = "a.wav"});
  }
  batch.push_back({.sample_id = "", .pack_code = "PK", .path = "b.wav"});
  batch.push_back({.sample_id = "missing", .pack_code = "PK", .path = "c.wav"});
  const auto jobs = porvik::jobs_from_reply(*reply, batch, "/sync");
  if (jobs.size() != batch.size()) std::abort();
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].file != batch[i]) std::abort();
    const Json* link = nullptr;
    if (urls && urls->contains(batch[i].sample_id)) link = &(*urls)[batch[i].sample_id];
    const bool has_link = link && link->is_string();
    if (jobs[i].link.has_value() != has_link) std::abort();
    if (has_link && *jobs[i].link != link->get<std::string>()) std::abort();
  }
  return 0;
}

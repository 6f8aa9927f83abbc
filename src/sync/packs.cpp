#include "sync/packs.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "store/database.h"
#include "sync/library.h"
#include "sync/removal.h"
#include "sync/room.h"
#include "sync/sync_lock.h"

namespace porvik {

Json PackChange::to_json() const {
  Json o = Json::object();
  o["removedFiles"] = removed_files;
  o["freedBytes"] = freed_bytes;
  o["pending"] = pending;
  return o;
}

namespace {

struct PackView {
  FileTotals library;
  FileTotals local;
  bool keep = true;
  bool listed = false;  // in the library as the last sync saw it
};

std::map<std::string, PackView> pack_views(LibraryDb& db) {
  std::map<std::string, PackView> packs;
  for (auto& pack : db.library_packs()) {
    auto& view = packs[pack.code];
    view.library = pack.totals;
    view.listed = true;
  }
  for (auto& pack : db.local_packs()) packs[pack.code].local = pack.totals;
  for (auto& code : db.packs_not_kept().value_or(std::vector<std::string>{})) {
    // A choice about a pack that is neither in the library nor here is kept for the day it returns,
    // but not shown.
    if (auto it = packs.find(code); it != packs.end()) it->second.keep = false;
  }
  return packs;
}

}  // namespace

Json library_packs(Library& lib) {
  Json list = Json::array();
  for (const auto& [code, view] : pack_views(*lib.db)) {
    if (!view.listed && view.local.files == 0) continue;
    Json o = Json::object();
    o["code"] = code;
    o["files"] = view.library.files;
    o["bytes"] = view.library.bytes;
    o["localFiles"] = view.local.files;
    o["localBytes"] = view.local.bytes;
    o["keep"] = view.keep;
    list.push_back(std::move(o));
  }
  return list;
}

std::expected<PackChange, std::string> set_pack_kept(Library& lib, const std::string& pack, bool keep) {
  const auto packs = pack_views(*lib.db);
  const auto it = packs.find(pack);
  if (it == packs.end() || (!it->second.listed && it->second.local.files == 0))
    return std::unexpected(fmt::format(fmt::runtime(kUnknownPackFormat), pack));
  if (auto stored = lib.db->set_pack_kept(pack, keep); !stored) return std::unexpected(stored.error());
  PackChange change;
  if (keep) return change;

  // The files go now unless a run holds the folder; that run leaves them, and the next one removes
  // them before anything else (the choice is stored already).
  auto lock = take_sync_lock(lib);
  if (!lock) {
    if (lock.error() != kSyncRunningText) return std::unexpected(std::move(lock.error()));
    change.pending = true;
    return change;
  }
  auto known = lib.db->known_files();
  if (!known) return std::unexpected(std::move(known.error()));
  RecordedFileRemover remover(lib.folder.copy());
  LibraryDb::Batch rows(*lib.db);
  for (const auto& id : lib.db->pack_sample_ids(pack)) {
    const KnownFile* row = known->find(id);
    if (row && remover.remove_if_verified(*row)) {
      ++change.removed_files;
      if (const auto stamp = row->stamp()) change.freed_bytes += stamp->size;
    }
    lib.db->forget_file(id);
    lib.db->forget_stamp(id);
  }
  return change;
}

Json library_space(Library& lib) {
  const FileTotals used = lib.db->local_totals();
  const auto space = disk_space(lib.folder.copy());
  const SpaceNotes notes = lib.last_run.copy();
  Json o = Json::object();
  o["usedBytes"] = used.bytes;
  o["files"] = used.files;
  o["freeBytes"] = space ? Json(space->available) : Json(nullptr);
  o["room"] = notes.room ? notes.room->to_json() : Json(nullptr);
  o["held"] = held_json(notes.held);
  return o;
}

}  // namespace porvik

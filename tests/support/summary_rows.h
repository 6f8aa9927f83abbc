#pragma once

// What a cache folder's summary store holds on the disk, read through a connection of its own: only the
// rows written, not those still waiting in the process that made them.

#include <filesystem>
#include <map>
#include <string>

#include "audition/summary_store.h"
#include "store/sqlite.h"

namespace porvik::test {

inline std::map<std::string, std::string> written_summaries(const std::filesystem::path& cache_dir) {
  std::map<std::string, std::string> rows;
  sqlite3* raw = nullptr;
  const std::u8string name = summary_store_path(cache_dir).u8string();
  const int rc =
      sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &raw, SQLITE_OPEN_READONLY, nullptr);
  sqlite::Connection db(raw);
  if (rc != SQLITE_OK) return rows;
  auto stmt = sqlite::Statement::prepare(db, "select sha256, summary from summaries");
  if (!stmt) return rows;
  while (stmt->step() == sqlite::Statement::Step::Row) rows.emplace(*stmt->text(0), *stmt->text(1));
  return rows;
}

}  // namespace porvik::test

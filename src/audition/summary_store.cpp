#include "audition/summary_store.h"

#include <algorithm>
#include <map>
#include <system_error>

namespace porvik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSchema =
    "create table if not exists summaries (sha256 text primary key, summary text not null) without rowid";
constexpr std::string_view kFind = "select summary from summaries where sha256 = ?1";
constexpr std::string_view kPut = "insert or replace into summaries values (?1, ?2)";

std::optional<sqlite::Connection> open_store(const fs::path& cache_dir) {
  std::error_code ec;
  fs::create_directories(cache_dir, ec);
  auto opened = sqlite::open(summary_store_path(cache_dir),
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (!opened) return std::nullopt;
  sqlite::Connection db = std::move(*opened);
  // Another process (the program beside porvikctl) may be writing: a short wait, then the pictures of
  // that moment go unkept. Nothing is synced to the disk: a picture lost to a power cut is made again.
  sqlite3_busy_timeout(db.get(), 1000);
  sqlite3_exec(db.get(), "pragma journal_mode=wal; pragma synchronous=off", nullptr, nullptr, nullptr);
  if (sqlite3_exec(db.get(), std::string(kSchema).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::nullopt;
  return db;
}

bool hex_name(std::string_view name, std::size_t size) {
  return name.size() == size && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

void remove_former_pictures(const fs::path& cache_dir) {
  // Each picture was a file summaries/<first two digits>/<sha256>.json: only such files go, then the
  // folders they leave empty. Nothing is followed through a link.
  const fs::path former = cache_dir / "summaries";
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(former, ec))) return;
  for (const auto& group : fs::directory_iterator(former, ec)) {
    if (!group.is_directory(ec) || group.is_symlink(ec) || !hex_name(group.path().filename().string(), 2))
      continue;
    std::error_code walk;
    for (const auto& file : fs::directory_iterator(group.path(), walk)) {
      const std::string name = file.path().filename().string();
      if (!file.is_regular_file(ec) || file.is_symlink(ec) || !name.ends_with(".json") ||
          !hex_name(std::string_view(name).substr(0, name.size() - 5), 64))
        continue;
      fs::remove(file.path(), ec);
    }
    fs::remove(group.path(), ec);  // only when nothing else is left in it
  }
  fs::remove(former, ec);
}

fs::path summary_store_path(const fs::path& cache_dir) {
  return cache_dir / "summaries.sqlite";
}

SummaryStore* SummaryStore::of(const fs::path& cache_dir) {
  // Kept for the life of the process: each is written out when it ends. A folder that cannot hold a
  // store is tried again next time.
  static std::mutex mutex;
  static std::map<fs::path, std::unique_ptr<SummaryStore>> stores;
  std::lock_guard lock(mutex);
  auto& store = stores[cache_dir];
  if (!store) {
    remove_former_pictures(cache_dir);
    auto db = open_store(cache_dir);
    if (!db) return nullptr;
    auto find = sqlite::Statement::prepare(*db, kFind);
    auto put = sqlite::Statement::prepare(*db, kPut);
    if (!find || !put) return nullptr;
    store.reset(new SummaryStore(std::move(*db), std::move(*find), std::move(*put)));
  }
  return store.get();
}

SummaryStore::~SummaryStore() {
  flush();
}

std::optional<std::string> SummaryStore::find(std::string_view sha256) {
  {
    std::lock_guard lock(waiting_mutex_);
    // The latest first: a row put again replaces the one before, as the write does.
    for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it)
      if (it->first == sha256) return it->second;
  }
  std::lock_guard lock(db_mutex_);
  find_.bind(1, sha256);
  std::optional<std::string> found;
  if (find_.step() == sqlite::Statement::Step::Row) {
    if (auto text = find_.text(0)) found = std::move(*text);
  }
  find_.reset();  // ends the read, so that the log can be checkpointed past it
  return found;
}

void SummaryStore::put(std::string_view sha256, std::string_view text) {
  std::vector<std::pair<std::string, std::string>> full;
  {
    std::lock_guard lock(waiting_mutex_);
    waiting_.emplace_back(sha256, text);
    if (waiting_.size() < kWriteGroup) return;
    full.swap(waiting_);
  }
  write(full);
}

void SummaryStore::flush() {
  std::vector<std::pair<std::string, std::string>> rows;
  {
    std::lock_guard lock(waiting_mutex_);
    rows.swap(waiting_);
  }
  if (!rows.empty()) write(rows);
}

void SummaryStore::write(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::lock_guard lock(db_mutex_);
  // One transaction for the group; a failure loses these pictures, which are made again when asked for.
  if (sqlite3_exec(db_.get(), "begin", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  for (const auto& [sha, text] : rows) {
    put_.bind(1, std::string_view(sha));
    put_.bind(2, std::string_view(text));
    put_.step();
    put_.reset();
  }
  if (sqlite3_exec(db_.get(), "commit", nullptr, nullptr, nullptr) != SQLITE_OK)
    sqlite3_exec(db_.get(), "rollback", nullptr, nullptr, nullptr);
}

}  // namespace porvik

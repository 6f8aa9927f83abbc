/*
 * Keeps the local library's records in one SQLite file: synced files and their stamps, resumable
 * downloads, pack totals, packs not kept, plugin versions and a move under way. open_library_db
 * makes the folders, the connection and the tables, and hands the connection to a LibraryDb. The
 * methods then share that connection under mutex_, while Batch joins many of their writes into one
 * transaction. File rows and stamps are written separately and meet again in known_files, which
 * pairs them by sample id and path. Many writers and simple readers drop errors, so a failed write
 * later looks like a missing row; the pack choice and the unfinished move report theirs.
 */
#include "store/database.h"

#include <optional>

#include "platform/files.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

// The column order matters: kRecordFile inserts by position, twelve bound values and then the time
// for synced_at. Only bpm, key and bars may be null, which is why read_file_row reads just those
// three as optional.
constexpr const char* kSchema =
    "create table if not exists files ("
    "sample_id text primary key, "
    "pack_code text not null, "
    "path text not null, "
    "name text not null, "
    "kind text not null, "
    "instrument text not null, "
    "bpm integer, "
    "key text, "
    "bars integer, "
    "bytes integer not null, "
    "sha256 text not null, "
    "local_path text not null, "
    "synced_at text not null); "
    "create table if not exists plugins ("
    "slug text primary key, "
    "version text not null, "
    "installed_at text not null);";

// Our own tables, beside the declared ones: what each verified file looked like, the downloads that
// can resume, the library's packs as the last sync saw them, the packs the user keeps elsewhere, and
// a move of the library under way.
constexpr const char* kOwnSchema =
    "create table if not exists file_stamps ("
    "sample_id text primary key, "
    "local_path text not null, "
    "size integer not null, "
    "modified integer not null); "
    "create table if not exists partial_downloads ("
    "part_path text primary key, "
    "sha256 text not null, "
    "validator text not null); "
    "create table if not exists library_packs ("
    "pack_code text primary key, "
    "files integer not null, "
    "bytes integer not null); "
    "create table if not exists packs_not_kept (pack_code text primary key); "
    "create table if not exists unfinished_move (from_folder text not null);";

// In all these statements, parameters are bound by number and result columns are read by
// zero-based index in the methods below. Reordering either one means changing the matching bind or
// read calls too.
constexpr std::string_view kKnownFiles = "select sample_id, sha256, local_path from files";
constexpr std::string_view kKnownCount = "select count(*) from files";
constexpr std::string_view kKnownStamps = "select sample_id, local_path, size, modified from file_stamps";
constexpr std::string_view kRecordStamp = "insert or replace into file_stamps values (?1, ?2, ?3, ?4)";
constexpr std::string_view kForgetStamp = "delete from file_stamps where sample_id = ?1";
constexpr std::string_view kPartial = "select sha256, validator from partial_downloads where part_path = ?1";
constexpr std::string_view kRecordPartial = "insert or replace into partial_downloads values (?1, ?2, ?3)";
constexpr std::string_view kForgetPartial = "delete from partial_downloads where part_path = ?1";
constexpr std::string_view kForgetFile = "delete from files where sample_id = ?1";
// Replacing drops the whole old row of the same sample_id, so synced_at is renewed along with the
// rest. The sample's row in file_stamps is not touched.
constexpr std::string_view kRecordFile =
    "insert or replace into files values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
    "datetime('now'))";
constexpr std::string_view kListFiles =
    "select sample_id, pack_code, path, name, kind, instrument, bpm, key, bars, bytes, sha256, local_path "
    "from files order by pack_code, path";
// Must select the same columns in the same order as kListFiles, because read_file_row reads the
// rows of both by index 0 to 11.
constexpr std::string_view kFindFile =
    "select sample_id, pack_code, path, name, kind, instrument, bpm, key, bars, bytes, sha256, local_path "
    "from files where sample_id = ?1";
constexpr std::string_view kCountFiles = "select count(*) from files";
constexpr std::string_view kMoveFile = "update files set local_path = ?2 where sample_id = ?1";
constexpr std::string_view kLibraryPacks =
    "select pack_code, files, bytes from library_packs order by pack_code";
constexpr std::string_view kRecordLibraryPack = "insert or replace into library_packs values (?1, ?2, ?3)";
constexpr std::string_view kLocalPacks =
    "select pack_code, count(*), coalesce(sum(bytes), 0) from files group by pack_code order by pack_code";
// In SQL, sum over no rows is null, not 0. With an empty table count(*) gives 0 and coalesce turns
// the null sum into 0, so both columns are readable integers.
constexpr std::string_view kLocalTotals = "select count(*), coalesce(sum(bytes), 0) from files";
constexpr std::string_view kPackSampleIds = "select sample_id from files where pack_code = ?1";
constexpr std::string_view kPacksNotKept = "select pack_code from packs_not_kept order by pack_code";
constexpr std::string_view kKeepPack = "delete from packs_not_kept where pack_code = ?1";
// Ignoring a duplicate makes it harmless to drop a pack twice: the second insert meets the primary
// key and changes nothing.
constexpr std::string_view kDropPack = "insert or ignore into packs_not_kept values (?1)";
constexpr std::string_view kUnfinishedMove = "select from_folder from unfinished_move";
constexpr std::string_view kPluginVersions = "select slug, version from plugins order by slug";
constexpr std::string_view kRecordPlugin = "insert or replace into plugins values (?1, ?2, datetime('now'))";

int open_flags() {
  // NOMUTEX turns off SQLite's own locking of the connection, so calls on it must not overlap;
  // mutex_ in LibraryDb sees to that. CREATE lets a first start make the file.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
#ifdef SQLITE_OPEN_EXRESCODE
  // The #ifdef asks the headers, this test asks the library that is loaded, which may be older and
  // would not know the flag. SQLite numbers releases as major * 1000000 + minor * 1000 + patch, so
  // 3037000 is 3.37.0.
  if (sqlite3_libversion_number() >= 3037000) flags |= SQLITE_OPEN_EXRESCODE;
#endif
  return flags;
}

// Creates `dir` and its missing parents, remembering each folder it made so a failed start-up can
// take them away again.
[[nodiscard]] std::expected<void, std::string> create_dirs(const fs::path& dir,
                                                           std::vector<fs::path>& created) {
  // Walks up from `dir` to the first folder that exists. For /a/b/c where only /a exists, it
  // collects /a/b/c and then /a/b, deepest first, the order in which remove_created can delete
  // them.
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = dir; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    // The parent of a root is the root itself, so without this a root that does not exist would
    // keep the loop running for ever. A relative path ends at the empty path instead.
    if (p == p.parent_path()) break;
  }
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected(os_error_text(ec));
  created.insert(created.end(), missing.begin(), missing.end());
  return {};
}

// Errors are ignored because this runs while another failure is being reported, and that first
// error is the one the caller should see.
void remove_created(const std::vector<fs::path>& created) {
  std::error_code ignored;
  for (const auto& dir : created) fs::remove(dir, ignored);  // deepest first; only if still empty
}

// Steps `stmt` to its end, handing each row to `on_row`, which may end the walk with an error text of
// its own; otherwise the error is the database's.
template <typename OnRow>
[[nodiscard]] std::expected<void, std::string> each_row(const sqlite::Connection& db, sqlite::Statement& stmt,
                                                        OnRow&& on_row) {
  // An empty result reaches Done on the first step: success, with `on_row` never called. The
  // caller holds the lock over the whole walk, since the error text belongs to the connection and
  // another call could replace it.
  for (;;) {
    switch (stmt.step()) {
      case sqlite::Statement::Step::Done:
        return {};
      case sqlite::Statement::Step::Error:
        return std::unexpected(db.error_text());
      case sqlite::Statement::Step::Row:
        break;
    }
    if (auto kept = on_row(); !kept) return kept;
  }
}

}  // namespace

std::expected<std::unique_ptr<LibraryDb>, std::string> open_library_db(const fs::path& data_dir,
                                                                       const fs::path& config_dir) {
  std::vector<fs::path> created;
  // Takes the error by value and removes the new folders before returning it. It serves the
  // failures before the database is opened; later ones go through fail_open, which ends here as
  // well.
  auto fail = [&](std::string error) {
    remove_created(created);
    return std::unexpected(std::move(error));
  };

  if (auto made = create_dirs(data_dir, created); !made) return fail(made.error());
  if (auto made = create_dirs(config_dir, created); !made) return fail(made.error());

  const fs::path file = data_dir / "library.sqlite";
  std::error_code ec;
  // Has to be asked before opening, because the open flags create a missing file. A database that
  // was already there must survive a failed start.
  const bool existed = fs::exists(file, ec);
  auto opened = sqlite::open(file, open_flags());
  sqlite::Connection db;
  auto fail_open = [&](std::string error) {
    // The connection is given up before the file is removed, since Windows does not delete a file
    // that is still open. The folders go last, because a folder can be removed only once it is
    // empty.
    db = sqlite::Connection();
    if (!existed) fs::remove(file, ec);
    return fail(std::move(error));
  };
  if (!opened) return fail_open(std::move(opened.error()));
  db = std::move(*opened);
  sqlite3_busy_timeout(db.get(), 5000);
  // A sync writes one row per downloaded file, each in its own autocommit transaction; with the
  // default journal every commit waits for several disk syncs (tens of milliseconds each). A
  // write-ahead log synced only at checkpoints makes a commit cost microseconds, and a row lost to
  // a power cut is harmless: the next run downloads that file again. Where WAL is not available
  // (some network file systems) the default journal stays.
  sqlite3_exec(db.get(), "pragma journal_mode=wal; pragma synchronous=normal", nullptr, nullptr, nullptr);

  // Runs at each start; "if not exists" leaves present tables as they are. For the same reason, a
  // column added to the text above does not reach a database that already has the table.
  for (const char* schema : {kSchema, kOwnSchema}) {
    char* message = nullptr;
    if (sqlite3_exec(db.get(), schema, nullptr, nullptr, &message) != SQLITE_OK) {
      // The text is copied before SQLite's buffer is freed, and before fail_open drops the
      // connection that error_text reads from.
      std::string error = message ? message : db.error_text();
      sqlite3_free(message);
      return fail_open(std::move(error));
    }
  }
  return std::make_unique<LibraryDb>(std::move(db));
}

// Works in two passes: first the file rows, then the stamps laid onto them. With `look`, the rows
// go through a LookAhead while they are read; without it they are added directly. A row with an
// unreadable column is skipped, while a failed query fails the whole call.
std::expected<KnownFiles, std::string> LibraryDb::known_files(bool look) {
  KnownFiles known;
  // Declared after the rows, so that its threads are done before the rows go.
  std::optional<LookAhead> looks;
  {
    // This lock covers only the first pass. It is released before the looks are waited for, so
    // other calls can use the database meanwhile. Rows may change in that gap, and the second pass
    // copes by matching both id and path.
    std::lock_guard lock(mutex_);
    // Room for every row first: a large library's rows and their index are then made once, not
    // copied as they grow. The count is only a size to reserve; the rows read decide.
    if (auto count = sqlite::Statement::prepare(db_, kKnownCount);
        count && count->step() == sqlite::Statement::Step::Row) {
      if (const auto n = count->integer(0); n && *n > 0) known.reserve(static_cast<std::size_t>(*n));
    }
    auto stmt = sqlite::Statement::prepare(db_, kKnownFiles);
    if (!stmt) return std::unexpected(stmt.error());
    // Starts only after the rows have been reserved and the query prepared. From here until
    // finish, rows are added through `looks`, not straight to `known`.
    if (look) looks.emplace(known);
    auto rows = each_row(db_, *stmt, [&]() -> std::expected<void, std::string> {
      const auto id = stmt->text_view(0);
      const auto sha = stmt->text_view(1);
      const auto path = stmt->text_view(2);
      if (!id || !sha || !path) return {};
      if (looks) {
        looks->add(*id, *sha, *path);
      } else {
        known.add(*id, *sha, *path);
      }
      return {};
    });
    if (!rows) return std::unexpected(rows.error());
  }
  // The stamps below are set only once every look is in.
  if (looks) looks->finish();
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kKnownStamps);
  if (!stmt) return std::unexpected(stmt.error());
  auto rows = each_row(db_, *stmt, [&]() -> std::expected<void, std::string> {
    const auto id = stmt->text_view(0);
    const auto path = stmt->text_view(1);
    const auto size = stmt->integer(2);
    const auto modified = stmt->integer(3);
    if (!id || !path || !size || !modified) return {};
    // Null when the stamp's sample has no file row, for example after forget_file, which leaves
    // the stamp behind. A row at /a/x.wav with a stamp for /b/x.wav also stays without one.
    KnownFile* row = known.find(*id);
    // A stamp of another place is not this row's: the row was rewritten and its stamp was lost.
    if (!row || !row->local_path_is(*path)) return {};
    row->set_stamp(FileStamp{static_cast<std::uint64_t>(*size), *modified});
    return {};
  });
  if (!rows) return std::unexpected(rows.error());
  return known;
}

void LibraryDb::record_stamp(std::string_view sample_id, std::string_view local_path,
                             const FileStamp& stamp) {
  std::lock_guard lock(mutex_);
  // Uses a kept statement, so a sync that stamps many files does not have the SQL parsed each
  // time. If it cannot be prepared, the stamp is simply not recorded.
  auto* stmt = reused(record_stamp_, kRecordStamp);
  if (!stmt) return;
  stmt->bind(1, sample_id);
  stmt->bind(2, local_path);
  stmt->bind(3, static_cast<std::int64_t>(stamp.size));
  stmt->bind(4, stamp.modified);
  stmt->step();
  // A kept statement must be reset after its step: SQLite refuses new bindings on one that has not
  // been, so the next call would not store its own values.
  stmt->reset();
}

void LibraryDb::forget_stamp(std::string_view sample_id) {
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kForgetStamp);
  if (!stmt) return;
  stmt->bind(1, sample_id);
  stmt->step();
}

std::optional<PartialDownload> LibraryDb::partial_download(const std::string& part_path) {
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kPartial);
  if (!stmt) return std::nullopt;
  stmt->bind(1, std::string_view(part_path));
  // No row and a failed step give the same answer, nullopt. The caller cannot tell a download
  // never recorded from one that could not be read.
  if (stmt->step() != sqlite::Statement::Step::Row) return std::nullopt;
  auto sha = stmt->text(0);
  auto validator = stmt->text(1);
  if (!sha || !validator) return std::nullopt;
  return PartialDownload{std::move(*sha), std::move(*validator)};
}

void LibraryDb::record_partial_download(const std::string& part_path, const PartialDownload& partial) {
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kRecordPartial);
  if (!stmt) return;
  stmt->bind(1, std::string_view(part_path));
  stmt->bind(2, std::string_view(partial.sha256));
  stmt->bind(3, std::string_view(partial.validator));
  stmt->step();
}

void LibraryDb::forget_partial_download(const std::string& part_path) {
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kForgetPartial);
  if (!stmt) return;
  stmt->bind(1, std::string_view(part_path));
  stmt->step();
}

// Removes the database row only; the file on disk and the row in file_stamps stay. forget_stamp
// takes the stamp away.
void LibraryDb::forget_file(std::string_view sample_id) {
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kForgetFile);
  if (!stmt) return;
  stmt->bind(1, sample_id);
  stmt->step();
}

void LibraryDb::record_file(const ManifestFile& f, const std::string& local_path) {
  std::lock_guard lock(mutex_);
  auto* stmt = reused(record_file_, kRecordFile);
  if (!stmt) return;
  stmt->bind(1, std::string_view(f.sample_id));
  stmt->bind(2, std::string_view(f.pack_code));
  stmt->bind(3, std::string_view(f.path));
  stmt->bind(4, std::string_view(f.name));
  stmt->bind(5, std::string_view(f.type));
  stmt->bind(6, std::string_view(f.instrument));
  stmt->bind(7, f.bpm);
  stmt->bind(8, f.key);
  stmt->bind(9, f.bars);
  stmt->bind(10, static_cast<std::int64_t>(f.bytes));
  stmt->bind(11, std::string_view(f.sha256));
  stmt->bind(12, std::string_view(local_path));
  stmt->step();
  stmt->reset();
}

// Prepares the statement on first use and keeps it in `slot`. A failed prepare leaves the slot
// empty, so the next call tries again. The caller must hold mutex_ for as long as it uses the
// pointer, and reset the statement when done.
sqlite::Statement* LibraryDb::reused(std::optional<sqlite::Statement>& slot, std::string_view sql) {
  if (slot) return &*slot;
  auto stmt = sqlite::Statement::prepare(db_, sql);
  if (!stmt) return nullptr;
  return &slot.emplace(std::move(*stmt));
}

LibraryDb::Batch::Batch(LibraryDb& db) : db_(db) {
  std::lock_guard lock(db_.mutex_);
  // SQLite has no nested "begin". If a batch is already open, a second one fails here, keeps open_
  // false and does nothing at its end, so its writes are committed by the outer batch. mutex_ is
  // not held between start and end: writes other threads make through this LibraryDb meanwhile
  // join the transaction.
  open_ = sqlite3_exec(db_.db_.get(), "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
}

LibraryDb::Batch::~Batch() {
  if (!open_) return;
  std::lock_guard lock(db_.mutex_);
  if (sqlite3_exec(db_.db_.get(), "commit", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // A failed commit can leave the transaction open, and every later "begin" would then fail.
    // Rolling back frees the connection at the price of all the batch's writes.
    sqlite3_exec(db_.db_.get(), "rollback", nullptr, nullptr, nullptr);
  }
}

std::expected<std::vector<LocalFile>, std::string> LibraryDb::list_files() {
  std::vector<LocalFile> rows;
  auto visited = visit_files([&](const LocalFile& row) { rows.push_back(row); });
  // Rows gathered before an error are dropped, so a caller gets the full list or the error, not a
  // part of it.
  if (!visited) return std::unexpected(visited.error());
  return rows;
}

std::size_t LibraryDb::file_count() {
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kCountFiles);
  // A failed query counts as 0, the same as an empty table.
  if (!stmt || stmt->step() != sqlite::Statement::Step::Row) return 0;
  return static_cast<std::size_t>(stmt->integer(0).value_or(0));
}

namespace {

// One row of kListFiles (or kFindFile) into `row`, whose strings keep their capacity.
[[nodiscard]] std::expected<void, std::string> read_file_row(const sqlite::Statement& stmt, LocalFile& row) {
  ManifestFile& f = row.file;
  std::string error;
  // Keeps the first error and skips the reads after it. On failure `row` may be half filled and
  // must not be used. Each successful read assigns its field, nulls included, so a reused row
  // carries no bpm, key or bars over from the row before.
  auto read = [&](auto result, auto& into) {
    if (!error.empty()) return;
    if (result) {
      into = *result;
    } else {
      error = result.error();
    }
  };
  read(stmt.text_view(0), f.sample_id);
  read(stmt.text_view(1), f.pack_code);
  read(stmt.text_view(2), f.path);
  read(stmt.text_view(3), f.name);
  read(stmt.text_view(4), f.type);
  read(stmt.text_view(5), f.instrument);
  read(stmt.optional_integer(6), f.bpm);
  read(stmt.optional_text_view(7), f.key);
  read(stmt.optional_integer(8), f.bars);
  std::int64_t bytes = 0;
  read(stmt.integer(9), bytes);
  read(stmt.text_view(10), f.sha256);
  read(stmt.text_view(11), row.local_path);
  if (!error.empty()) return std::unexpected(error);
  f.bytes = static_cast<std::uint64_t>(bytes);
  return {};
}

}  // namespace

std::expected<void, std::string> LibraryDb::visit_files(const std::function<void(const LocalFile&)>& visit) {
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kListFiles);
  if (!stmt) return std::unexpected(stmt.error());
  // One record refilled row after row: its strings keep their capacity, so a long listing allocates
  // almost nothing.
  LocalFile row;
  // mutex_ stays held while `visit` runs, so a slow visitor holds up the other database calls.
  // `row` is overwritten by the next step: a visitor that wants to keep it must copy it, as
  // list_files does.
  return each_row(db_, *stmt, [&]() -> std::expected<void, std::string> {
    auto read = read_file_row(*stmt, row);
    if (!read) return read;
    visit(row);
    return {};
  });
}

std::expected<std::optional<LocalFile>, std::string> LibraryDb::find_file(std::string_view sample_id) {
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kFindFile);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, sample_id);
  // Stays empty when no row has the id, which is a success, not an error. sample_id is the primary
  // key, so at most one row can fill it.
  std::optional<LocalFile> found;
  auto rows = each_row(db_, *stmt, [&]() -> std::expected<void, std::string> {
    LocalFile row;
    auto read = read_file_row(*stmt, row);
    if (!read) return read;
    found = std::move(row);
    return {};
  });
  if (!rows) return std::unexpected(rows.error());
  return found;
}

std::vector<std::pair<std::string, std::string>> LibraryDb::installed_plugin_versions() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> plugins;
  auto stmt = sqlite::Statement::prepare(db_, kPluginVersions);
  if (!stmt) return plugins;
  // A failed step ends the loop just as the last row does, and the plugins read so far are
  // returned.
  while (stmt->step() == sqlite::Statement::Step::Row) {
    auto slug = stmt->text(0);
    auto version = stmt->text(1);
    if (slug && version) plugins.emplace_back(std::move(*slug), std::move(*version));
  }
  return plugins;
}

void LibraryDb::record_plugin(const std::string& slug, const std::string& version) {
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kRecordPlugin);
  if (!stmt) return;
  stmt->bind(1, std::string_view(slug));
  stmt->bind(2, std::string_view(version));
  stmt->step();
}

// Changes only the path. The stamp still names the old place, so known_files passes over it until
// record_stamp writes one for the new path.
void LibraryDb::move_file(std::string_view sample_id, std::string_view local_path) {
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kMoveFile);
  if (!stmt) return;
  stmt->bind(1, sample_id);
  stmt->bind(2, local_path);
  stmt->step();
}

namespace {

// The rows of a (code, files, bytes) query; unreadable rows are left out.
std::vector<PackTotals> pack_rows(const sqlite::Connection& db, std::string_view sql) {
  std::vector<PackTotals> packs;
  auto stmt = sqlite::Statement::prepare(db, sql);
  if (!stmt) return packs;
  (void)each_row(db, *stmt, [&]() -> std::expected<void, std::string> {
    const auto code = stmt->text_view(0);
    const auto files = stmt->integer(1);
    const auto bytes = stmt->integer(2);
    if (code && files && bytes) {
      // The code is copied because SQLite keeps a row's text only until the next step.
      packs.push_back(
          {std::string(*code), {static_cast<std::uint64_t>(*files), static_cast<std::uint64_t>(*bytes)}});
    }
    return {};
  });
  return packs;
}

}  // namespace

void LibraryDb::record_library_packs(const std::vector<PackTotals>& packs) {
  std::lock_guard lock(mutex_);
  // A savepoint, not "begin", because it also works inside an open Batch. Outside one it starts a
  // transaction of its own, which the release commits, so readers on other connections do not see
  // the emptied table. An empty `packs` leaves the table empty.
  sqlite3_exec(db_.get(), "savepoint packs; delete from library_packs", nullptr, nullptr, nullptr);
  for (const auto& pack : packs) {
    auto stmt = sqlite::Statement::prepare(db_, kRecordLibraryPack);
    if (!stmt) break;
    stmt->bind(1, std::string_view(pack.code));
    stmt->bind(2, static_cast<std::int64_t>(pack.totals.files));
    stmt->bind(3, static_cast<std::int64_t>(pack.totals.bytes));
    stmt->step();
  }
  sqlite3_exec(db_.get(), "release packs", nullptr, nullptr, nullptr);
}

std::vector<PackTotals> LibraryDb::library_packs() {
  std::lock_guard lock(mutex_);
  return pack_rows(db_, kLibraryPacks);
}

std::vector<PackTotals> LibraryDb::local_packs() {
  std::lock_guard lock(mutex_);
  // Computed from the file rows at each call, so it follows record_file and forget_file at once.
  // library_packs, in contrast, returns what was last recorded.
  return pack_rows(db_, kLocalPacks);
}

FileTotals LibraryDb::local_totals() {
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kLocalTotals);
  if (!stmt || stmt->step() != sqlite::Statement::Step::Row) return {};
  return {static_cast<std::uint64_t>(stmt->integer(0).value_or(0)),
          static_cast<std::uint64_t>(stmt->integer(1).value_or(0))};
}

std::vector<std::string> LibraryDb::pack_sample_ids(std::string_view pack_code) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  auto stmt = sqlite::Statement::prepare(db_, kPackSampleIds);
  if (!stmt) return ids;
  stmt->bind(1, pack_code);
  (void)each_row(db_, *stmt, [&]() -> std::expected<void, std::string> {
    if (const auto id = stmt->text_view(0)) ids.emplace_back(*id);
    return {};
  });
  return ids;
}

std::expected<std::vector<std::string>, std::string> LibraryDb::packs_not_kept() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> codes;
  auto stmt = sqlite::Statement::prepare(db_, kPacksNotKept);
  if (!stmt) return std::unexpected(stmt.error());
  auto rows = each_row(db_, *stmt, [&]() -> std::expected<void, std::string> {
    const auto code = stmt->text_view(0);
    // One unreadable code fails the whole call, unlike in the other lists: leaving it out would
    // make the pack look like one the user keeps.
    if (!code) return std::unexpected(code.error());
    codes.emplace_back(*code);
    return {};
  });
  if (!rows) return std::unexpected(rows.error());
  return codes;
}

std::expected<void, std::string> LibraryDb::set_pack_kept(std::string_view pack_code, bool keep) {
  std::lock_guard lock(mutex_);
  // The table lists the packs that are not kept, so keeping one deletes its row and dropping one
  // inserts it. A pack without a row counts as kept. Repeating either choice changes nothing and
  // succeeds.
  auto stmt = sqlite::Statement::prepare(db_, keep ? kKeepPack : kDropPack);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind(1, pack_code);
  if (stmt->step() == sqlite::Statement::Step::Error) return std::unexpected(db_.error_text());
  return {};
}

std::optional<std::string> LibraryDb::unfinished_move() {
  std::lock_guard lock(mutex_);
  auto stmt = sqlite::Statement::prepare(db_, kUnfinishedMove);
  // One step is enough: record_unfinished_move deletes the old row before it inserts, so the table
  // holds one row at most.
  if (!stmt || stmt->step() != sqlite::Statement::Step::Row) return std::nullopt;
  auto from = stmt->text(0);
  if (!from) return std::nullopt;
  return std::move(*from);
}

std::expected<void, std::string> LibraryDb::record_unfinished_move(
    const std::optional<std::string>& from_folder) {
  std::lock_guard lock(mutex_);
  // One savepoint: the old record and the new one change together.
  if (sqlite3_exec(db_.get(), "savepoint moving; delete from unfinished_move", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    return std::unexpected(db_.error_text());
  }
  // Without a folder only the delete remains, which is how a finished move is cleared.
  if (from_folder) {
    auto stmt = sqlite::Statement::prepare(db_, "insert into unfinished_move values (?1)");
    if (stmt) stmt->bind(1, std::string_view(*from_folder));
    if (!stmt || stmt->step() == sqlite::Statement::Step::Error) {
      // Taken before the rollback, because the next statement on the connection replaces its error
      // text. A failed prepare has left its own text in `stmt`.
      std::string error = stmt ? db_.error_text() : stmt.error();
      // "rollback to" brings the deleted record back but keeps the savepoint open; the release
      // then closes it. Without the release, later writes would stay inside an unfinished
      // transaction.
      sqlite3_exec(db_.get(), "rollback to moving; release moving", nullptr, nullptr, nullptr);
      return std::unexpected(std::move(error));
    }
  }
  // Outside a Batch this release is the real commit and can fail like one, so its result is
  // checked. Inside a Batch the change becomes lasting only when the batch commits.
  if (sqlite3_exec(db_.get(), "release moving", nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(db_.error_text());
  return {};
}

}  // namespace porvik

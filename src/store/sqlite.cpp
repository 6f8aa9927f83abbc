/*
 * Wraps SQLite's C handles in owning objects and turns its result codes into std::expected values
 * or a Step. A connection is opened first, a statement is prepared on it, its parameters are
 * bound, and it is stepped; columns are read after a step that gave Row. Column reads check the
 * storage type first, so SQLite never converts a value silently.
 */
#include "store/sqlite.h"

namespace porvik::sqlite {

// The old handle is closed before the other's is taken. Without the self check, assigning a
// connection to itself would keep a handle just closed.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// The v2 close lets statements outlive their connection: SQLite frees it once the last of them is
// finalized.
Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

std::expected<Connection, std::string> open(const std::filesystem::path& path, int flags) {
  sqlite3* raw = nullptr;
  // SQLite takes UTF-8 names; u8string() is the native bytes on POSIX and UTF-8 from UTF-16 on Windows.
  const std::u8string name = path.u8string();
  const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &raw, flags, nullptr);
  Connection db(raw);  // closed on failure too: SQLite may hand back a handle that holds the error
  if (rc != SQLITE_OK) return std::unexpected(raw ? db.error_text() : sqlite3_errstr(rc));
  return db;
}

std::string Connection::error_text() const {
  return db_ ? sqlite3_errmsg(db_) : "out of memory";
}

// The length is passed along, so the text needs no terminating zero. No tail is asked for: only
// the first statement in the text is compiled.
std::expected<Statement, std::string> Statement::prepare(const Connection& db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(db.error_text());
  }
  return Statement(stmt);
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

// Parameters count from 1, columns from 0. SQLITE_TRANSIENT makes SQLite copy the text, so the
// view may end right after the call.
void Statement::bind(int index, std::string_view text) {
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
}
void Statement::bind(int index, const std::optional<std::string>& text) {
  if (text) {
    // The explicit view picks the overload: a plain std::string would convert equally well to this
    // function's own optional parameter.
    bind(index, std::string_view(*text));
  } else {
    sqlite3_bind_null(stmt_, index);
  }
}
void Statement::bind(int index, const std::optional<std::int64_t>& value) {
  if (value) {
    bind(index, *value);
  } else {
    sqlite3_bind_null(stmt_, index);
  }
}

// Bindings survive a reset: a parameter not bound again keeps its last value.
void Statement::reset() {
  sqlite3_reset(stmt_);
}

Statement::Step Statement::step() {
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW:
      return Step::Row;
    case SQLITE_DONE:
      return Step::Done;
    // Busy, constraint and other failures all end here; the connection's error_text tells them
    // apart until another call on it.
    default:
      return Step::Error;
  }
}

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

std::string Statement::type_error(int column) const {
  // SQLite gives a null name when it runs out of memory, and a string cannot be built from null.
  const char* name = sqlite3_column_name(stmt_, column);
  return std::string("Invalid column type ") + type_name(sqlite3_column_type(stmt_, column)) +
         " at index: " + std::to_string(column) + ", name: " + (name ? name : "");
}

std::expected<std::string_view, std::string> Statement::text_view(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::unexpected(type_error(column));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The size is asked after the text, so it counts the bytes of that UTF-8 form, embedded zeros
  // included.
  return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::expected<std::optional<std::string_view>, std::string> Statement::optional_text_view(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string_view>();
  auto value = text_view(column);
  if (!value) return std::unexpected(value.error());
  return std::optional(*value);
}

std::expected<std::string, std::string> Statement::text(int column) const {
  auto value = text_view(column);
  if (!value) return std::unexpected(value.error());
  return std::string(*value);
}

std::expected<std::optional<std::string>, std::string> Statement::optional_text(int column) const {
  auto value = optional_text_view(column);
  if (!value) return std::unexpected(value.error());
  // The outer value holds success, the inner one whether the column was NULL.
  if (!*value) return std::optional<std::string>();
  return std::optional(std::string(**value));
}

std::expected<std::int64_t, std::string> Statement::integer(int column) const {
  // No rounding: a stored real 120.0 is an error reading "Invalid column type Real at index: ...".
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::unexpected(type_error(column));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

std::expected<std::optional<std::int64_t>, std::string> Statement::optional_integer(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::int64_t>();
  auto value = integer(column);
  if (!value) return std::unexpected(value.error());
  return std::optional(*value);
}

}  // namespace porvik::sqlite

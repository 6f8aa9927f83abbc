#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace porvik::sqlite {

// Owns one sqlite3 connection.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  ~Connection();

  sqlite3* get() const { return db_; }
  std::string error_text() const;

 private:
  sqlite3* db_ = nullptr;
};

// One prepared statement with positional parameters (?1, ?2, ...) and typed column reads.
class Statement {
 public:
  [[nodiscard]] static std::expected<Statement, std::string> prepare(const Connection& db,
                                                                     std::string_view sql);
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement(const Statement&) = delete;
  ~Statement();

  void bind(int index, std::string_view text);
  void bind(int index, std::int64_t value);
  void bind(int index, const std::optional<std::string>& text);
  void bind(int index, const std::optional<std::int64_t>& value);

  enum class Step { Row, Done, Error };
  Step step();
  // Back to before the first step, to run again with new bindings (each bind replaces the one before).
  void reset();

  // Typed reads of the current row: a column of another storage type is an error naming it.
  [[nodiscard]] std::expected<std::string, std::string> text(int column) const;
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_text(int column) const;
  // The same without a copy: valid until the next step.
  [[nodiscard]] std::expected<std::string_view, std::string> text_view(int column) const;
  [[nodiscard]] std::expected<std::optional<std::string_view>, std::string> optional_text_view(
      int column) const;
  [[nodiscard]] std::expected<std::int64_t, std::string> integer(int column) const;
  [[nodiscard]] std::expected<std::optional<std::int64_t>, std::string> optional_integer(int column) const;

 private:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  std::string type_error(int column) const;
  sqlite3_stmt* stmt_ = nullptr;
};

// Opens the database file at `path` with SQLite's open `flags`; the error is SQLite's text.
[[nodiscard]] std::expected<Connection, std::string> open(const std::filesystem::path& path, int flags);

}  // namespace porvik::sqlite

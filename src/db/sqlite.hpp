// A thin RAII layer over the SQLite C API: connections, prepared statements
// with typed binds and reads, and the online backup (transactions: db/transact.hpp).
// Parameters are always bound, never pasted into SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace tovra::db {

// The driver's text when a single-row read finds nothing (a Db error, not NotFound).
inline constexpr const char* kNoRowsText = "Query returned no rows";

struct Null {};
inline constexpr Null null{};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds 1-based parameters. Strings are copied by SQLite.
  Result<void> bind(int index, int64_t v);
  Result<void> bind(int index, int v) { return bind(index, static_cast<int64_t>(v)); }
  Result<void> bind(int index, bool v) { return bind(index, static_cast<int64_t>(v ? 1 : 0)); }
  Result<void> bind(int index, double v);
  Result<void> bind(int index, std::string_view v);
  Result<void> bind(int index, const std::string& v) { return bind(index, std::string_view(v)); }
  Result<void> bind(int index, const char* v) { return bind(index, std::string_view(v)); }
  Result<void> bind(int index, Null);
  Result<void> bind(int index, std::nullopt_t) { return bind(index, null); }
  Result<void> bind_blob(int index, const void* data, size_t size);
  template <class T>
  Result<void> bind(int index, const std::optional<T>& v) {
    if (!v) return bind(index, null);
    return bind(index, *v);
  }
  template <class... A>
  Result<void> bind_all(A&&... args) {
    int i = 0;
    Result<void> r;
    ((r.has_value() ? (void)(r = bind(++i, std::forward<A>(args))) : (void)0), ...);
    return r;
  }

  // One step: true when a row is ready, false when done.
  Result<bool> step();
  // Steps to completion, ignoring rows.
  Result<void> run();
  void reset();

  int column_count() const;
  bool is_null(int col) const;
  int64_t int64(int col) const;
  double real(int col) const;
  std::string text(int col) const;
  std::vector<uint8_t> blob(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::optional<int64_t> opt_int64(int col) const;
  std::optional<double> opt_real(int col) const;
  std::string column_name(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  AppError error(int rc) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  // Opens read-write (creating when missing), URI names accepted, no SQLite mutex:
  // each connection is used by one thread at a time.
  static Result<Connection> open(const std::filesystem::path& path);
  static Result<Connection> open_readonly(const std::filesystem::path& path);

  Connection() = default;
  Connection(Connection&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* raw() const { return db_; }

  // Runs one or more statements as a batch.
  Result<void> exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  // Runs one statement with bound arguments; returns the number of changed rows.
  template <class... A>
  Result<int64_t> execute(std::string_view sql, A&&... args) {
    auto st = TRY(prepare(sql));
    TRY(st.bind_all(std::forward<A>(args)...));
    TRY(st.run());
    return changes();
  }

  // Reads one row through `read(Statement&)`; no row is a Db error (kNoRowsText).
  template <class F, class... A>
  auto query_row(std::string_view sql, F&& read, A&&... args) -> Result<decltype(read(std::declval<Statement&>()))> {
    auto st = TRY(prepare(sql));
    TRY(st.bind_all(std::forward<A>(args)...));
    bool has = TRY(st.step());
    if (!has) return fail(AppError::db(kNoRowsText, SQLITE_DONE));
    return read(st);
  }

  // Like query_row, but no row gives nullopt.
  template <class F, class... A>
  auto query_optional(std::string_view sql, F&& read, A&&... args)
      -> Result<std::optional<decltype(read(std::declval<Statement&>()))>> {
    auto st = TRY(prepare(sql));
    TRY(st.bind_all(std::forward<A>(args)...));
    bool has = TRY(st.step());
    if (!has) return std::nullopt;
    return std::optional(read(st));
  }

  // Reads every row through `read(Statement&)`.
  template <class F, class... A>
  auto query_all(std::string_view sql, F&& read, A&&... args)
      -> Result<std::vector<decltype(read(std::declval<Statement&>()))>> {
    std::vector<decltype(read(std::declval<Statement&>()))> out;
    auto st = TRY(prepare(sql));
    TRY(st.bind_all(std::forward<A>(args)...));
    while (TRY(st.step())) out.push_back(read(st));
    return out;
  }

  int64_t changes() const;
  int64_t last_insert_rowid() const;
  bool in_transaction() const;
  AppError last_error() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// Copies the whole main database of `src` into the file at `dest` (overwriting it)
// with the online backup, `pages_per_step` pages a step.
Result<void> backup_to(Connection& src, const std::filesystem::path& dest, int pages_per_step = 64);

AppError db_error(sqlite3* db, int rc);

}  // namespace tovra::db

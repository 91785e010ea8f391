// Test helpers for project databases: schema snapshots and a database built
// only up to a chosen migration version.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "db/migrations.hpp"
#include "db/project_migrations.hpp"
#include "db/sqlite.hpp"

namespace tovra::test {

// Opens `path` with foreign keys on and applies project migrations up to `version`.
inline db::Connection project_db_at(const std::filesystem::path& path, int64_t version) {
  auto conn = db::Connection::open(path).value();
  conn.exec("PRAGMA foreign_keys = ON;").value();
  auto table = db::migrations::project_migrations();
  size_t n = 0;
  while (n < table.size() && table[n].version <= version) ++n;
  db::migrations::run(conn, table.first(n), 1000).value();
  return conn;
}

inline std::vector<std::string> strings(db::Connection& c, const std::string& sql) {
  return c.query_all(sql, [](db::Statement& s) { return s.opt_text(0).value_or("<null>"); }).value();
}

inline std::vector<std::string> column_names(db::Connection& c, const std::string& table) {
  return c.query_all("SELECT name FROM pragma_table_info(?1) ORDER BY cid",
                     [](db::Statement& s) { return s.text(0); }, table)
      .value();
}

// Everything that makes up the schema, one line per column, index and trigger.
inline std::vector<std::string> schema_snapshot(db::Connection& c) {
  std::vector<std::string> out;
  for (const auto& t : strings(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    out.push_back("table " + t + " " +
                  c.query_row("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1",
                              [](db::Statement& s) { return s.text(0); }, t)
                      .value());
    auto cols = c.query_all(
                     "SELECT cid || '|' || name || '|' || type || '|' || \"notnull\" || '|' || "
                     "COALESCE(dflt_value, '<none>') || '|' || pk FROM pragma_table_info(?1) ORDER BY cid",
                     [](db::Statement& s) { return s.text(0); }, t)
                    .value();
    for (auto& col : cols) out.push_back("  column " + col);
  }
  for (const auto& row : strings(c, "SELECT type || ' ' || name || ' on ' || tbl_name || ': ' || COALESCE(sql, '') "
                                    "FROM sqlite_master WHERE type IN ('index', 'trigger') ORDER BY type, name"))
    out.push_back(row);
  return out;
}

}  // namespace tovra::test

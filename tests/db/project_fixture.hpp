// Test helpers for project databases: schema snapshots and a database built
// only up to a chosen migration version.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "db/clips.hpp"
#include "db/migrations.hpp"
#include "db/project_open.hpp"
#include "db/projects.hpp"
#include "ids.hpp"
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

// A fresh project database in a temporary footage folder with one project row.
struct ProjectDbTest : ::testing::Test {
  TempDir dir;
  std::filesystem::path footage = dir.path() / "footage";
  std::filesystem::path db_path = db::project_db_path(footage);
  db::Connection conn = db::open_project(db_path).value();
  std::string pid = db::project::create_project(conn, "Name", "Brand", footage.string(), "9:16", "app").value();

  int64_t scalar(const std::string& sql) {
    return conn.query_row(sql, [](db::Statement& s) { return s.int64(0); }).value();
  }
  std::string text(const std::string& sql) {
    return conn.query_row(sql, [](db::Statement& s) { return s.opt_text(0).value_or("<null>"); }).value();
  }
  std::string clip(const std::string& name = "clip") {
    return db::project::create_clip(conn, pid, std::nullopt, name, "").value();
  }
  void scene(const std::string& clip_id, int64_t ordinal, const char* approval = "draft") {
    conn.execute("INSERT INTO storyboard_scenes (id, clip_id, ordinal, approval_state, created_at_ms, updated_at_ms) "
                 "VALUES (?1, ?2, ?3, ?4, 1, 1)",
                 ids::uuid_v4(), clip_id, ordinal, approval)
        .value();
  }
};

}  // namespace tovra::test

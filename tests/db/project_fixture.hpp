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
#include "../support/result.hpp"

namespace tovra::test {

// Opens `path` with foreign keys on and applies project migrations up to `version`.
inline db::Connection project_db_at(const std::filesystem::path& path, int64_t version) {
  auto conn = ok(db::Connection::open(path));
  ok(conn.exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = OFF;"));
  auto table = db::migrations::project_migrations();
  size_t n = 0;
  while (n < table.size() && table[n].version <= version) ++n;
  ok(db::migrations::run(conn, table.first(n), 1000));
  return conn;
}

inline std::vector<std::string> strings(db::Connection& c, const std::string& sql) {
  return ok(c.query_all(sql, [](db::Statement& s) { return s.opt_text(0).value_or("<null>"); }));
}

inline std::vector<std::string> column_names(db::Connection& c, const std::string& table) {
  return ok(c.query_all("SELECT name FROM pragma_table_info(?1) ORDER BY cid",
                     [](db::Statement& s) { return s.text(0); }, table));
}

// Everything that makes up the schema, one line per column, index and trigger.
inline std::vector<std::string> schema_snapshot(db::Connection& c) {
  std::vector<std::string> out;
  for (const auto& t : strings(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    out.push_back("table " + t + " " +
                  ok(c.query_row("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1",
                              [](db::Statement& s) { return s.text(0); }, t)));
    auto cols = ok(c.query_all(
                     "SELECT cid || '|' || name || '|' || type || '|' || \"notnull\" || '|' || "
                     "COALESCE(dflt_value, '<none>') || '|' || pk FROM pragma_table_info(?1) ORDER BY cid",
                     [](db::Statement& s) { return s.text(0); }, t));
    for (auto& col : cols) out.push_back("  column " + col);
  }
  for (const auto& row : strings(c, "SELECT type || ' ' || name || ' on ' || tbl_name || ': ' || COALESCE(sql, '') "
                                    "FROM sqlite_master WHERE type IN ('index', 'trigger') ORDER BY type, name"))
    out.push_back(row);
  return out;
}

// A project database at the newest version, migrated once per test run and
// copied for each test, opened through open_project. Durability is not under
// test here, so the fixture's connection skips the flushes.
inline db::Connection fresh_project_db(const std::filesystem::path& path) {
  static TempDir template_dir;
  static const std::filesystem::path template_path = [] {
    auto p = template_dir.path() / "project.sqlite3";
    ok(db::open_project(p));
    return p;
  }();
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(template_path, path);
  auto conn = ok(db::open_project(path));
  ok(conn.exec("PRAGMA synchronous = OFF"));
  return conn;
}

// A fresh project database in a temporary footage folder with one project row.
struct ProjectDbTest : ::testing::Test {
  TempDir dir;
  std::filesystem::path footage = dir.path() / "footage";
  std::filesystem::path db_path = db::project_db_path(footage);
  db::Connection conn = fresh_project_db(db_path);
  std::string pid = ok(db::project::create_project(conn, "Name", "Brand", footage.string(), "9:16", "app"));

  int64_t scalar(const std::string& sql) {
    return ok(conn.query_row(sql, [](db::Statement& s) { return s.int64(0); }));
  }
  std::string text(const std::string& sql) {
    return ok(conn.query_row(sql, [](db::Statement& s) { return s.opt_text(0).value_or("<null>"); }));
  }
  std::string clip(const std::string& name = "clip") {
    return ok(db::project::create_clip(conn, pid, std::nullopt, name, ""));
  }
  void scene(const std::string& clip_id, int64_t ordinal, const char* approval = "draft") {
    ok(conn.execute("INSERT INTO storyboard_scenes (id, clip_id, ordinal, approval_state, created_at_ms, updated_at_ms) "
                 "VALUES (?1, ?2, ?3, ?4, 1, 1)",
                 ids::uuid_v4(), clip_id, ordinal, approval));
  }
};

}  // namespace tovra::test

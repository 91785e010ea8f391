// Control and project databases for the project-control and recovery tests:
// real files in a temporary folder, opened and brought to the newest schema by
// the application's own openers.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "db/control.hpp"
#include "db/project_open.hpp"
#include "db/sqlite.hpp"
#include "temp_dir.hpp"
#include "result.hpp"

namespace tovra::test {

// A control database from before the workflow tables existed: the workflow
// layer then makes them on first use, and project control reads none.
inline constexpr const char* kWithoutWorkflowTables = R"SQL(
DROP TABLE IF EXISTS workflow_runs;
DROP TABLE IF EXISTS workflow_operations;
)SQL";

using DatabaseOpener = Result<db::Connection> (*)(const std::filesystem::path&);

// Migrating a new database runs every migration, each in its own synced
// transaction: each kind is made by its opener once per test process and copied.
inline void copy_migrated(DatabaseOpener open, const std::string& name, const std::filesystem::path& to) {
  static TempDir made_once;
  static std::mutex mu;
  std::lock_guard lock(mu);
  const auto made = made_once.path() / name;
  if (!std::filesystem::exists(made)) ok(open(made));  // closed at once: nothing is left in a side file
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(made, to);
}

// A migrated control database in a temporary folder.
struct ControlFixture {
  TempDir dir;
  db::Connection conn;

  explicit ControlFixture(bool with_workflow = true) {
    const auto path = dir.path() / "control.sqlite3";
    copy_migrated(db::open_control, "control.sqlite3", path);
    conn = ok(db::open_control(path));
    if (!with_workflow) ok(conn.exec(kWithoutWorkflowTables));
  }

  void exec(const std::string& sql) { ASSERT_TRUE(conn.exec(sql).has_value()) << sql; }

  int64_t count(const std::string& sql) {
    return ok(conn.query_row(sql, [](db::Statement& s) { return s.int64(0); }));
  }
  std::string text(const std::string& sql) {
    return ok(conn.query_row(sql, [](db::Statement& s) { return s.text(0); }));
  }
};

// Makes a migrated project database at `path` (and its folders) with one project row.
inline void make_project_db(const std::filesystem::path& path, const std::string& project_id = "p1") {
  copy_migrated(db::open_project, "project.sqlite3", path);
  auto c = ok(db::open_project(path));
  ok(c.execute("INSERT INTO projects (id, name, created_at_ms, updated_at_ms) VALUES (?1, 'Project', 0, 0)", project_id));
}

}  // namespace tovra::test

#include "db/migrations.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::db {
namespace {

using migrations::Migration;

const Migration kTable134[] = {
    {"one", "CREATE TABLE a (id INTEGER PRIMARY KEY);", 1},
    {"three", "CREATE TABLE b (id INTEGER PRIMARY KEY, a_id INTEGER REFERENCES a(id));", 3},
    {"four", "-- comment\nINSERT INTO a (id) VALUES (1);", 4},
};

std::vector<int64_t> versions(Connection& c) {
  return ok(c.query_all("SELECT version FROM schema_migrations ORDER BY version", [](Statement& s) { return s.int64(0); }));
}

TEST(Migrations, AppliesPendingInOrderWithOneTime) {
  test::TempDir dir;
  auto c = ok(Connection::open(dir.path() / "x.sqlite3"));
  ASSERT_TRUE(migrations::run(c, kTable134, 77).has_value());
  EXPECT_EQ(versions(c), (std::vector<int64_t>{1, 3, 4}));
  auto distinct = c.query_row("SELECT COUNT(DISTINCT applied_at_ms), MIN(applied_at_ms) FROM schema_migrations",
                              [](Statement& s) { return std::pair(s.int64(0), s.int64(1)); });
  EXPECT_EQ(ok(distinct), (std::pair<int64_t, int64_t>(1, 77)));
}

TEST(Migrations, RecordedTwoGetsThreeAndFour) {
  test::TempDir dir;
  auto c = ok(Connection::open(dir.path() / "x.sqlite3"));
  ASSERT_TRUE(migrations::current_version(c).has_value());
  ok(c.exec("CREATE TABLE a (id INTEGER PRIMARY KEY); INSERT INTO schema_migrations VALUES (2,'two',1)"));
  ASSERT_TRUE(migrations::run(c, kTable134, 5).has_value());
  EXPECT_EQ(versions(c), (std::vector<int64_t>{2, 3, 4}));
}

TEST(Migrations, NewerDatabaseRefused) {
  test::TempDir dir;
  auto c = ok(Connection::open(dir.path() / "x.sqlite3"));
  ASSERT_TRUE(migrations::current_version(c).has_value());
  ok(c.exec("INSERT INTO schema_migrations VALUES (4,'four',1)"));
  const Migration table[] = {{"one", "SELECT 1;", 1}, {"three", "SELECT 1;", 3}};
  auto r = migrations::run(c, table, 5);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "invalid: database schema version 4 is newer than this app supports (3); update Tovra");
}

TEST(Migrations, FailedMigrationRollsBackAndKeepsEarlier) {
  test::TempDir dir;
  auto c = ok(Connection::open(dir.path() / "x.sqlite3"));
  ok(c.exec("PRAGMA foreign_keys = ON"));
  const Migration table[] = {
      {"one", "CREATE TABLE a (id INTEGER PRIMARY KEY);", 1},
      {"bad", "CREATE TABLE half (x); SELECT * FROM missing_table;", 2},
      {"three", "CREATE TABLE c (id);", 3},
  };
  auto r = migrations::run(c, table, 5);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
  EXPECT_EQ(versions(c), (std::vector<int64_t>{1}));
  auto half = c.query_optional("SELECT name FROM sqlite_master WHERE name='half'", [](Statement& s) { return s.text(0); });
  EXPECT_FALSE(ok(half).has_value());
  EXPECT_EQ(ok(c.query_row("PRAGMA foreign_keys", [](Statement& s) { return s.int64(0); })), 1);
}

TEST(Migrations, OrphanedRowsRollBackThatMigration) {
  test::TempDir dir;
  auto c = ok(Connection::open(dir.path() / "x.sqlite3"));
  ok(c.exec("PRAGMA foreign_keys = ON"));
  const Migration table[] = {
      {"one", "CREATE TABLE a (id INTEGER PRIMARY KEY);", 1},
      {"orphan", "CREATE TABLE b (a_id INTEGER REFERENCES a(id)); INSERT INTO b VALUES (9);", 2},
  };
  auto r = migrations::run(c, table, 5);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "invalid: migration left orphaned rows in b; the pre-migration backup next to the database still has the "
            "original");
  EXPECT_EQ(versions(c), (std::vector<int64_t>{1}));
  // The next open retries and fails again instead of passing silently.
  EXPECT_FALSE(migrations::run(c, table, 6).has_value());
  EXPECT_EQ(ok(c.query_row("PRAGMA foreign_keys", [](Statement& s) { return s.int64(0); })), 1);
}

TEST(Migrations, PerVersionBackupsKeepThreeNewest) {
  test::TempDir dir;
  auto db_path = dir.path() / "project.sqlite3";
  for (const char* name : {"project.pre-migrate-37.bak", "project.pre-migrate-38.bak", "project.pre-migrate-40.bak",
                           "project.pre-migrate-41.bak", "project.pre-migrate-x.bak", "project.pre-migrate-.bak"}) {
    test::write_file(dir.path() / name, "old");
  }
  auto c = ok(Connection::open(db_path));
  ASSERT_TRUE(migrations::current_version(c).has_value());
  ok(c.exec("INSERT INTO schema_migrations VALUES (45,'v45',1)"));
  const Migration table[] = {{"v46", "CREATE TABLE z (id);", 46}};
  backup_if_upgrading(c, db_path, table, true);
  for (const char* kept : {"project.pre-migrate-45.bak", "project.pre-migrate-41.bak", "project.pre-migrate-40.bak",
                           "project.pre-migrate-x.bak", "project.pre-migrate-.bak"})
    EXPECT_TRUE(std::filesystem::exists(dir.path() / kept)) << kept;
  for (const char* gone : {"project.pre-migrate-38.bak", "project.pre-migrate-37.bak"})
    EXPECT_FALSE(std::filesystem::exists(dir.path() / gone)) << gone;
  auto copy = ok(Connection::open(dir.path() / "project.pre-migrate-45.bak"));
  EXPECT_EQ(ok(migrations::current_version(copy)), 45);
}

TEST(Migrations, NoCopyForNewOrCurrentDatabase) {
  test::TempDir dir;
  auto db_path = dir.path() / "control.sqlite3";
  auto c = ok(Connection::open(db_path));
  backup_if_upgrading(c, db_path, kTable134, false);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "control.pre-migrate.bak"));
  ASSERT_TRUE(migrations::run(c, std::span(kTable134).first(1), 1).has_value());
  backup_if_upgrading(c, db_path, kTable134, false);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "control.pre-migrate.bak"));
}

}  // namespace
}  // namespace tovra::db

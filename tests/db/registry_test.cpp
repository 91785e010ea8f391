#include "db/registry.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "db/control.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::db::control {
namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { conn = ok(open_control(dir.path() / "control.sqlite3")); }
  test::TempDir dir;
  Connection conn;
};

TEST_F(Registry, UpsertKeepsCreationCachesAndUnavailableReason) {
  ASSERT_TRUE(registry_upsert(conn, "p1", "/f/Tovra/project.sqlite3", "/f", "First").has_value());
  auto first = ok(ok(registry_get(conn, "p1")));
  EXPECT_EQ(first.status, "setup");
  EXPECT_EQ(first.meta, "");
  EXPECT_EQ(first.last_opened_at_ms, first.created_at_ms);
  ASSERT_TRUE(registry_set_display(conn, "p1", "Shown", "รอเคาะ storyboard", "3 คลิป").has_value());
  ASSERT_TRUE(conn.exec("UPDATE project_registry SET created_at_ms = 11, unavailable_reason = 'gone'").has_value());

  ASSERT_TRUE(registry_upsert(conn, "p1", "/g/Tovra/project.sqlite3", "/g", "Renamed").has_value());
  auto again = ok(ok(registry_get(conn, "p1")));
  EXPECT_EQ(again.name, "Renamed");
  EXPECT_EQ(again.footage_folder, "/g");
  EXPECT_EQ(again.project_db_path, "/g/Tovra/project.sqlite3");
  EXPECT_EQ(again.created_at_ms, 11);
  EXPECT_EQ(again.unavailable_reason, "gone");
  EXPECT_EQ(again.status, "รอเคาะ storyboard");
  EXPECT_EQ(again.meta, "3 คลิป");
  EXPECT_TRUE(again.cover.cover_frames.empty());
  EXPECT_EQ(again.cover.footage_count, 0);
}

TEST_F(Registry, ListPutsNeverOpenedLastAndUnknownIsNone) {
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(registry_upsert(conn, id, "/db", "/f", id).has_value());
  ASSERT_TRUE(conn.exec("UPDATE project_registry SET last_opened_at_ms = NULL WHERE project_id = 'a';"
                        "UPDATE project_registry SET last_opened_at_ms = 5 WHERE project_id = 'b';"
                        "UPDATE project_registry SET last_opened_at_ms = 9 WHERE project_id = 'c';")
                  .has_value());
  auto list = ok(registry_list(conn));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].project_id, "c");
  EXPECT_EQ(list[1].project_id, "b");
  EXPECT_EQ(list[2].project_id, "a");
  EXPECT_EQ(list[2].last_opened_at_ms, std::nullopt);
  EXPECT_FALSE(ok(registry_get(conn, "nope")).has_value());
}

TEST_F(Registry, RelinkMakesTheProjectAvailableAtItsNewPlace) {
  ASSERT_TRUE(registry_upsert(conn, "p", "/old/Tovra/project.sqlite3", "/old", "P").has_value());
  ASSERT_TRUE(conn.exec("UPDATE project_registry SET unavailable_reason = 'folder missing'").has_value());
  ASSERT_TRUE(registry_relink(conn, "p", "/new/Tovra/project.sqlite3", "/new").has_value());
  auto p = ok(ok(registry_get(conn, "p")));
  EXPECT_EQ(p.unavailable_reason, std::nullopt);
  EXPECT_EQ(p.footage_folder, "/new");
  EXPECT_TRUE(registry_relink(conn, "unknown", "/x", "/y").has_value());
  EXPECT_TRUE(registry_set_display(conn, "unknown", "n", "s", "m").has_value());
  EXPECT_EQ(ok(registry_list(conn)).size(), 1u);
}

}  // namespace
}  // namespace tovra::db::control

#include "playback_proxy/references.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "playback_proxy/proxy_files.hpp"

namespace tovra::playback_proxy {
namespace {

namespace fs = std::filesystem;

// The columns this reads, as the project schema has them.
constexpr const char* kScenes =
    "CREATE TABLE storyboard_scenes (id TEXT PRIMARY KEY, footage_relpath TEXT);"
    "CREATE TABLE scene_source_evidence (scene_id TEXT PRIMARY KEY, source_hash TEXT);";

TEST(ProxyReferences, BothKeyFormsOfEveryCitedSource) {
  test::TempDir dir;
  test::write_file(dir.path() / "a.mov", "a");
  auto conn = *db::Connection::open(dir.path() / "project.sqlite3");
  ASSERT_TRUE(conn.exec(kScenes));
  const std::string hash(64, 'a');
  ASSERT_TRUE(conn.exec("INSERT INTO storyboard_scenes VALUES ('s1', 'a.mov'), ('s2', NULL), ('s3', '  ');"
                        "INSERT INTO scene_source_evidence VALUES ('s1', '" + hash + "');"));
  auto keys = referenced_keys(conn, dir.path());
  ASSERT_TRUE(keys) << keys.error().display();
  EXPECT_EQ(*keys, (std::set<std::string>{hash, key_for(std::nullopt, dir.path() / "a.mov")}));

  ASSERT_TRUE(conn.exec("CREATE TABLE storyboard_scene_parking (row_json TEXT, evidence_json TEXT);"
                        "INSERT INTO storyboard_scene_parking VALUES ('{\"footage_relpath\":\"b.mov\"}', "
                        "'{\"source_hash\":\"" + std::string(64, 'b') + "\"}'), ('not json', NULL);"));
  auto with_parked = referenced_keys(conn, dir.path());
  ASSERT_TRUE(with_parked);
  EXPECT_EQ(with_parked->size(), 4u);
  EXPECT_TRUE(with_parked->contains(std::string(64, 'b')));

  ASSERT_TRUE(conn.exec("INSERT INTO storyboard_scene_parking VALUES (NULL, NULL);"));
  EXPECT_FALSE(referenced_keys(conn, dir.path()));
}

}  // namespace
}  // namespace tovra::playback_proxy

#include "db/damaged.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "../support/result.hpp"
#include "../support/temp_dir.hpp"
#include "db/control.hpp"

namespace tovra::db {
namespace {

namespace fs = std::filesystem;
using test::IsErr;
using test::ok;

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool is_copy(const fs::path& p) {
  const std::string name = p.filename().string();
  return name.starts_with("control.sqlite3.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm");
}

// A real control database with pages overwritten in the middle.
fs::path damaged_database(const fs::path& dir) {
  const auto path = dir / "control.sqlite3";
  {
    auto conn = ok(open_control(path));
    ok(conn.exec("CREATE TABLE filler (t TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                 "WHERE i < 2000) INSERT INTO filler SELECT printf('%0200d', i) FROM n;"));
    ok(conn.exec("PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  for (std::streamoff page = 2; page < 40; ++page) {
    f.seekp(page * 4096);
    f << std::string(4096, '\x5a');
  }
  return path;
}

TEST(DamagedControlDb, FreshReadableAndOtherFilesAreNotDamaged) {
  test::TempDir dir;
  EXPECT_FALSE(damage_of(dir.path() / "control.sqlite3"));  // missing
  test::write_file(dir.path() / "control.sqlite3", "");
  EXPECT_FALSE(damage_of(dir.path() / "control.sqlite3"));  // empty: a fresh database
  ok(open_control(dir.path() / "good.sqlite3"));
  EXPECT_FALSE(damage_of(dir.path() / "good.sqlite3"));
  ok(refuse_damaged(dir.path() / "good.sqlite3"));
}

TEST(DamagedControlDb, DamageIsRefusedWithACopyAndTheFileLeftAsItWas) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::function<fs::path()> make;
  };
  const std::vector<Case> cases = {
      {"not a database", [&] {
         test::write_file(dir.path() / "garbage" / "control.sqlite3", std::string(8192, 'g'));
         return dir.path() / "garbage" / "control.sqlite3";
       }},
      {"damaged pages", [&] {
         fs::create_directories(dir.path() / "pages");
         return damaged_database(dir.path() / "pages");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = c.make();
    const std::string before = bytes_of(path);
    ASSERT_TRUE(damage_of(path));

    auto refused = refuse_damaged(path);
    EXPECT_THAT(refused, IsErr("DB_ERROR", "CONTROL_DB_DAMAGED: the control database " + path.string() + " is damaged"));
    EXPECT_THAT(refused, IsErr("DB_ERROR", "it was left untouched, and a copy was kept at " + path.string() + ".damaged-"));
    EXPECT_EQ(bytes_of(path), before);

    std::vector<fs::path> copies;
    for (const auto& e : fs::directory_iterator(path.parent_path()))
      if (is_copy(e.path())) copies.push_back(e.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(bytes_of(copies[0]), before);
    struct stat st {};
    ASSERT_EQ(::stat(copies[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second start on the same damage keeps no second copy.
    EXPECT_FALSE(refuse_damaged(path));
    size_t again = 0;
    for (const auto& e : fs::directory_iterator(path.parent_path()))
      again += is_copy(e.path());
    EXPECT_EQ(again, 1u);
  }
}

}  // namespace
}  // namespace tovra::db

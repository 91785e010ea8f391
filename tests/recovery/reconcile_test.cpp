#include "recovery/reconcile.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "log.hpp"
#include "recovery_rows.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::recovery {
namespace {

namespace fs = std::filesystem;
using test::ControlFixture;

// Keeps the warning lines written while it lives.
struct Warnings {
  std::mutex mu;
  std::vector<std::string> lines;
  Warnings() {
    log::set_observer([this](log::Level level, const std::string& line) {
      if (level != log::Level::Warn) return;
      std::lock_guard lock(mu);
      lines.push_back(line);
    });
  }
  ~Warnings() { log::set_observer(nullptr); }
  size_t containing(const std::string& text) {
    std::lock_guard lock(mu);
    size_t n = 0;
    for (const auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
};

void add_clip(db::Connection& p, const std::string& id, int ordinal, const std::string& status) {
  ok(p.execute("INSERT INTO clips (id, project_id, ordinal, name, status, created_at_ms, updated_at_ms) VALUES "
            "(?1, 'p1', ?2, ?1, ?3, 1, 1)",
            id, ordinal, status));
}

std::string clip_status(db::Connection& p, const std::string& id) {
  return ok(p.query_row("SELECT status FROM clips WHERE id=?1", [](db::Statement& s) { return s.text(0); }, id));
}

TEST(RecoveryReconcile, RegistryWhoseProjectFolderIsGoneIsWarnedAboutAndNeverRecreated) {
  ControlFixture f;
  Warnings warnings;
  fs::path folder = f.dir.path() / "Footage" / "Tovra";
  fs::path db_path = folder / "project.sqlite3";
  test::make_project_db(db_path);
  f.exec("INSERT INTO project_registry (project_id, project_db_path, footage_folder, created_at_ms, updated_at_ms) "
         "VALUES ('p1', '" + db_path.string() + "', '" + (f.dir.path() / "Footage").string() + "', 1, 1)");
  test::interrupted_render(f.conn, "q1", "p1", "c1", db_path.string());
  test::interrupted_render(f.conn, "q2", "p1", "c2", db_path.string(), "render", "canceled");
  fs::remove_all(f.dir.path() / "Footage");  // removed, or on a disk that is not mounted

  int opened = 0;
  auto creating_opener = [&](const fs::path& p) -> Result<db::Connection> {
    ++opened;
    fs::create_directories(p.parent_path());
    return db::Connection::open(p);
  };
  ASSERT_TRUE(reconcile_startup(f.conn, creating_opener).has_value());
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(fs::exists(f.dir.path() / "Footage"));
  EXPECT_EQ(warnings.containing("recovery: cannot reconcile project " + db_path.string() + ": "), 2u);

  ASSERT_TRUE(reconcile_startup(f.conn).has_value());  // the default opener never creates either
  EXPECT_FALSE(fs::exists(f.dir.path() / "Footage"));
}

TEST(RecoveryReconcile, ClipStatesOfRenderJobsThatWillNotFinish) {
  ControlFixture f;
  fs::path db_path = f.dir.path() / "Sale 50% off? #1" / "Tovra" / "project.sqlite3";
  test::make_project_db(db_path);
  {
    auto p = ok(db::Connection::open(db_path));
    add_clip(p, "c-queued", 1, "queued");
    add_clip(p, "c-unapproved", 2, "rendering");
    ok(p.exec("INSERT INTO storyboard_scenes (id, clip_id, ordinal, approval_state, created_at_ms, updated_at_ms) "
           "VALUES ('s0','c-unapproved',0,'draft',1,1), ('s1','c-unapproved',1,'draft',1,1)"));
    add_clip(p, "c-approved", 3, "rendering");
    ok(p.exec("INSERT INTO storyboard_scenes (id, clip_id, ordinal, approval_state, created_at_ms, updated_at_ms) "
           "VALUES ('s2','c-approved',1,'approved',1,1)"));
    add_clip(p, "c-draft", 4, "draft");
    add_clip(p, "c-live", 5, "queued");
  }
  std::string path = db_path.string();
  test::interrupted_render(f.conn, "q1", "p1", "c-queued", path);
  test::interrupted_render(f.conn, "q1b", "p1", "c-queued", path, "export");  // same pair: opened once
  test::interrupted_render(f.conn, "q2", "p1", "c-unapproved", path, "render", "canceled");
  test::interrupted_render(f.conn, "q3", "p1", "c-approved", path);
  test::interrupted_render(f.conn, "q4", "p1", "c-draft", path);
  test::interrupted_render(f.conn, "q5", "p1", "c-live", path, "render", "canceled");
  test::interrupted_render(f.conn, "q5-new", "p1", "c-live", path, "render", "queued");

  int opened = 0;
  auto counting = [&](const fs::path& p) {
    ++opened;
    return open_existing_project(p);
  };
  ASSERT_TRUE(reconcile_startup(f.conn, counting).has_value());
  EXPECT_EQ(opened, 4);  // c-live is left alone without opening
  auto p = ok(db::Connection::open(db_path));
  EXPECT_EQ(clip_status(p, "c-queued"), "ready");
  EXPECT_EQ(clip_status(p, "c-unapproved"), "draft");
  EXPECT_EQ(clip_status(p, "c-approved"), "ready");
  EXPECT_EQ(clip_status(p, "c-draft"), "draft");
  EXPECT_EQ(clip_status(p, "c-live"), "queued");

  // Repeating the pass changes nothing.
  ok(p.exec("UPDATE clips SET updated_at_ms=7"));
  ASSERT_TRUE(reconcile_startup(f.conn).has_value());
  EXPECT_EQ(ok(p.query_row("SELECT count(*) FROM clips WHERE updated_at_ms<>7",
                        [](db::Statement& s) { return s.int64(0); })),
            0);
}

TEST(RecoveryReconcile, ProjectFailuresOnlyWarn) {
  ControlFixture f;
  Warnings warnings;
  fs::path broken = f.dir.path() / "broken.sqlite3";
  test::make_project_db(broken);
  ok(ok(db::Connection::open(broken)).exec("DROP TABLE clips"));  // opens, but cannot be updated
  test::interrupted_render(f.conn, "q1", "p1", "c1", broken.string());
  fs::path refused = f.dir.path() / "refused.sqlite3";
  test::make_project_db(refused);
  test::interrupted_render(f.conn, "q2", "p2", "c1", refused.string());
  auto opener = [&](const fs::path& p) -> Result<db::Connection> {
    if (p == refused) return fail(AppError::io_text("permission denied"));
    return open_existing_project(p);
  };
  ASSERT_TRUE(reconcile_startup(f.conn, opener).has_value());
  EXPECT_EQ(warnings.containing("recovery: cannot update clip state in " + broken.string() + ": database error: "), 1u);
  EXPECT_EQ(warnings.containing("recovery: cannot reconcile project " + refused.string() +
                                ": io error: permission denied"),
            1u);
}

TEST(RecoveryReconcile, RecoveryOperationsRelabelledAndInterrupted) {
  ControlFixture f;
  test::operation(f.conn, "legacy", "p1", "c1", "voice", "failed", "OPERATION_FAILED", "ไม่พบเสียงพูดในไฟล์พากย์");
  test::operation(f.conn, "coded", "p1", "c2", "voice", "failed", "OPERATION_FAILED", "invalid: TTS_NO_SCRIPT: none");
  test::operation(f.conn, "plain", "p1", "c3", "voice", "failed", "OPERATION_FAILED", "io error: disk full");
  test::operation(f.conn, "no-message", "p1", "c4", "voice", "failed", "OPERATION_FAILED");
  test::operation(f.conn, "running", "p1", "c5", "capcut", "running", std::nullopt, "X_Y: would be a refusal");
  ASSERT_TRUE(reconcile_startup(f.conn).has_value());
  auto code = [&](const std::string& id) {
    return f.text("SELECT coalesce(error_code,'-') FROM recovery_operations WHERE operation_id='" + id + "'");
  };
  EXPECT_EQ(code("legacy"), "REFUSED");
  EXPECT_EQ(code("coded"), "REFUSED");
  EXPECT_EQ(code("plain"), "OPERATION_FAILED");
  EXPECT_EQ(code("no-message"), "OPERATION_FAILED");
  EXPECT_EQ(f.text("SELECT state||'/'||error_code||'/'||error_message||'/'||(finished_at_ms=updated_at_ms) FROM "
                   "recovery_operations WHERE operation_id='running'"),
            std::string("interrupted/APP_RESTARTED/") + kRestartedOperationMessage + "/1");
}

TEST(RecoveryReconcile, ControlDatabaseFailuresStopTheStart) {
  ControlFixture f;
  f.exec("DROP TABLE recovery_operations");
  EXPECT_EQ(reconcile_startup(f.conn).error().kind(), AppError::Kind::Db);
}

}  // namespace
}  // namespace tovra::recovery

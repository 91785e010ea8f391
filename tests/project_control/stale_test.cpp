#include "project_control/stale.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "project_control/claim.hpp"
#include "project_control/clock.hpp"
#include "project_control/messages.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::project_control {
namespace {

using test::ControlFixture;

constexpr int64_t kNow = 50'000'000'000;
constexpr int64_t kMinute = 60'000;

std::string state_of(ControlFixture& f, const std::string& project_id) {
  return f.text("SELECT state||'/'||generation FROM project_control WHERE project_id='" + project_id + "'");
}

void register_project(ControlFixture& f, const std::string& project_id, const std::string& db_path = "/x") {
  ok(f.conn
      .execute("INSERT INTO project_registry (project_id, project_db_path, footage_folder, created_at_ms, "
               "updated_at_ms) VALUES (?1, ?2, '/f', 1, 1)",
               project_id, db_path));
}

std::string run_data(const std::string& status, std::optional<int64_t> updated, const std::string& extra = "") {
  std::string s = "{\"status\":\"" + status + "\"";
  if (updated) s += ",\"updatedAt\":" + std::to_string(*updated);
  return s + extra + "}";
}

TEST(ProjectControlStale, StartupReleasesUnregisteredAndIdleRunsHoweverRecent) {
  ControlFixture f;
  PinnedClock clock(kNow);
  test::set_control(f, "gone", "ai_owned", "run-gone", "run", 1);
  test::add_run(f, "run-gone", run_data("running", kNow));
  test::add_operation(f, "run-gone", "running");  // even a busy run of an unregistered project goes
  test::set_control(f, "idle", "ai_owned", "run-idle", "run", 4);
  register_project(f, "idle");
  test::add_run(f, "run-idle", run_data("running", kNow - kMinute));

  ControlFixture g;
  test::set_control(g, "idle", "ai_owned", "run-idle", "run", 4);
  register_project(g, "idle");
  test::add_run(g, "run-idle", run_data("running", kNow - kMinute));
  EXPECT_TRUE(ok(release_stale_runs(g.conn, false)).empty());  // outside start-up it keeps the project

  auto released = ok(release_stale_runs(f.conn, true));
  EXPECT_EQ(released, (std::vector<std::string>{"gone", "idle"}));
  EXPECT_EQ(state_of(f, "idle"), "available/5");
}

TEST(ProjectControlStale, TimeRuleAndKeepReasons) {
  PinnedClock clock(kNow);
  struct Case {
    const char* name;
    std::string data;
    bool released;
  } cases[] = {
      {"updated 29 minutes ago", run_data("running", kNow - 29 * kMinute), false},
      {"updated exactly 30 minutes ago", run_data("running", kNow - 30 * kMinute), true},
      {"started two hours ago, no updatedAt", run_data("running", std::nullopt, ",\"startedAt\":" + std::to_string(kNow - 120 * kMinute)), true},
      {"neither stamp", run_data("running", std::nullopt), false},
      {"waiting_tool chat is never released by time", run_data("running", kNow - 600 * kMinute, ",\"chatId\":\"c\""), false},
      {"completed run", run_data("completed", kNow), true},
      {"cancelled run", run_data("cancelled", kNow), true},
      {"ended run", run_data("running", kNow, ",\"endedAt\":5"), true},
      {"data not JSON", "{{", false},
  };
  for (const auto& c : cases) {
    ControlFixture f;
    test::add_chat(f, "c", "waiting_tool");
    test::set_control(f, "p1", "ai_owned", "run-1", "run", 1);
    test::add_run(f, "run-1", c.data);
    auto released = ok(release_stale_runs(f.conn, false));
    EXPECT_EQ(!released.empty(), c.released) << c.name;
  }
}

TEST(ProjectControlStale, RunWithPendingWorkOrOperationsIsKept) {
  ControlFixture f;
  PinnedClock clock(kNow);
  register_project(f, "p1");
  test::set_control(f, "p1", "ai_owned", "run-1", "run", 1);
  test::add_run(f, "run-1", run_data("running", kNow - 600 * kMinute));
  test::add_render(f, "r1", "p1", "interrupted");
  EXPECT_TRUE(ok(release_stale_runs(f.conn, true)).empty());
  f.exec("DELETE FROM render_queue");
  test::add_operation(f, "run-1", "queued");
  EXPECT_TRUE(ok(release_stale_runs(f.conn, true)).empty());
}

TEST(ProjectControlStale, ReconcileNativeReleasesIdleJobHolds) {
  ControlFixture f;
  test::add_ai_job(f, "job-1", "p1", "queued");
  ok(claim(f.conn, "p1", "job-1", "job"));
  test::set_control(f, "p2", "ai_owned", "q1", "queue", 1);
  f.exec("INSERT INTO project_control_grants VALUES ('p2','q1',1)");
  test::add_render(f, "q1", "p2", "paused");

  ASSERT_TRUE(reconcile_native(f.conn).has_value());
  EXPECT_EQ(state_of(f, "p1"), "ai_owned/1");
  EXPECT_EQ(state_of(f, "p2"), "ai_owned/1");

  f.exec("UPDATE ai_jobs SET state='done'");
  f.exec("UPDATE render_queue SET state='completed'");
  ASSERT_TRUE(reconcile_native(f.conn).has_value());
  EXPECT_EQ(state_of(f, "p1"), "available/2");
  EXPECT_EQ(state_of(f, "p2"), "available/2");
}

TEST(ProjectControlStale, ReleaseUnopenable) {
  ControlFixture f;
  register_project(f, "here", (f.dir.path() / "control.sqlite3").string());
  test::set_control(f, "here", "ai_owned", "j", "job", 1);
  EXPECT_EQ(release_unopenable(f.conn, "here").error(), AppError::invalid(messages::kProjectPresent));
  EXPECT_EQ(state_of(f, "here"), "ai_owned/1");

  register_project(f, "gone", (f.dir.path() / "missing" / "project.sqlite3").string());
  test::set_control(f, "gone", "ai_owned", "j", "job", 1);
  EXPECT_TRUE(ok(release_unopenable(f.conn, "gone")));
  EXPECT_EQ(state_of(f, "gone"), "available/2");
  EXPECT_FALSE(ok(release_unopenable(f.conn, "gone")));  // already available: nothing changes
  EXPECT_EQ(state_of(f, "gone"), "available/2");
}

TEST(ProjectControlStale, InterruptedNote) {
  ControlFixture f;
  EXPECT_FALSE(ok(interrupted_note(f.conn, "p1", "run-now")));
  test::add_render(f, "job-a", "p1", "interrupted", "c1");
  f.exec("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, job_kind, state, created_at_ms, "
         "updated_at_ms) VALUES ('job-b','p1','','/x','export','interrupted',1,1)");
  test::add_operation(f, "run-old", "failed", ",\"jobId\":\"job-a\"");
  test::add_operation(f, "run-now", "running", ",\"jobId\":\"job-b\"");
  EXPECT_EQ(ok(interrupted_note(f.conn, "p1", "run-now")),
            "an interrupted render of clip c1 (job job-a) from an earlier run run-old was left in Tovra's queue (the "
            "app closed mid-way); it does not block you: resume it with enqueue_render for that clip (same job), or "
            "cancel it with cancel_run(run_id=\"run-old\"). an interrupted export of clip  (job job-b) was left in "
            "Tovra's queue (the app closed mid-way); it does not block you: resume it with the same export call for "
            "that clip, or leave it.");
}

}  // namespace
}  // namespace tovra::project_control

#include "recovery/task.hpp"

#include <gtest/gtest.h>

#include "recovery_rows.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::recovery {
namespace {

using test::ControlFixture;

std::vector<std::string> ids(const std::vector<RecoveryTask>& tasks) {
  std::vector<std::string> out;
  for (const auto& t : tasks) out.push_back(t.id);
  return out;
}

TEST(RecoveryTasks, EmptyListIsAnEmptyArray) {
  ControlFixture f;
  EXPECT_EQ(to_json(ok(list(f.conn))).dump(), "[]");
}

TEST(RecoveryTasks, ListHidingRules) {
  ControlFixture f;
  // AI jobs: superseded by a newer job of the same project, kind and clip (NULL clips equal).
  test::restarted_ai_job(f.conn, "ai-old", "p1", "c1");
  f.exec("INSERT INTO ai_jobs (job_id, project_id, clip_id, kind, state, prompt, created_at_ms, updated_at_ms) "
         "VALUES ('ai-newer', 'p1', 'c1', 'gen_storyboard', 'done', '', 1, 1)");
  test::restarted_ai_job(f.conn, "ai-null-old", "p1", std::nullopt, "gen_concepts");
  f.exec("INSERT INTO ai_jobs (job_id, project_id, kind, state, prompt, created_at_ms, updated_at_ms) "
         "VALUES ('ai-null-newer', 'p1', 'gen_concepts', 'failed', '', 1, 1)");
  test::restarted_ai_job(f.conn, "ai-other-clip", "p1", "c2");
  test::restarted_ai_job(f.conn, "ai-no-project", "", "c3");
  test::restarted_ai_job(f.conn, "ai-retried", "p1", "c4", "gen_storyboard", "RECOVERY_RETRIED");
  test::restarted_ai_job(f.conn, "ai-dismissed", "p1", "c5");
  f.exec("UPDATE ai_jobs SET recovery_dismissed=1 WHERE job_id='ai-dismissed'");
  // Queue jobs: interrupted ones, deferred still shown, dismissed not.
  test::interrupted_render(f.conn, "q-deferred", "p1", "c1");
  f.exec("UPDATE render_queue SET recovery_deferred=1 WHERE job_id='q-deferred'");
  test::interrupted_render(f.conn, "q-dismissed", "p1", "c2");
  f.exec("UPDATE render_queue SET recovery_dismissed=1 WHERE job_id='q-dismissed'");
  test::interrupted_render(f.conn, "q-done", "p1", "c3", "/x", "render", "completed");
  // Operations: refused never shows nor hides; a newer non-refused one hides the older.
  test::operation(f.conn, "op-interrupted", "p1", "c1", "voice", "interrupted", "APP_RESTARTED", "msg", 10);
  test::operation(f.conn, "op-refused-after", "p1", "c1", "voice", "failed", "REFUSED", "X_Y: no", 11);
  test::operation(f.conn, "op-hidden", "p1", std::nullopt, "capcut", "failed", "OPERATION_FAILED", "boom", 12);
  test::operation(f.conn, "op-newer-running", "p1", std::nullopt, "capcut", "running", std::nullopt, std::nullopt, 13);
  test::operation(f.conn, "op-failed", "p2", "c9", "alignment", "failed", "OPERATION_FAILED", "io error: x", 14);

  auto tasks = ok(list(f.conn));
  EXPECT_EQ(ids(tasks), (std::vector<std::string>{"ai-other-clip", "q-deferred", "op-interrupted", "op-failed"}));
  EXPECT_EQ(tasks[1].deferred, true);
  EXPECT_EQ(tasks[2].state, "needs_user_action");
  EXPECT_EQ(tasks[2].reason_code, std::optional<std::string>("APP_RESTARTED"));
  EXPECT_EQ(tasks[3].state, "failed");
  EXPECT_EQ(tasks[3].target_step, std::optional<std::string>("subtitle"));
}

TEST(RecoveryTasks, TaskJsonAndProjectName) {
  ControlFixture f;
  f.exec("INSERT INTO project_registry (project_id, project_db_path, footage_folder, display_name_cache, "
         "created_at_ms, updated_at_ms) VALUES ('p1', '/x', '/f', 'โปรเจกต์', 1, 1), ('p2', '/y', '/g', '', 1, 1)");
  test::interrupted_render(f.conn, "q1", "p1", "c1");
  test::interrupted_render(f.conn, "q2", "p2", "c1");
  test::interrupted_render(f.conn, "q3", "p3", "c1");
  auto tasks = ok(list(f.conn));
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].to_json().dump(),
            R"({"id":"q1","operationId":"q1","projectId":"p1","projectName":"โปรเจกต์","clipId":"c1","clipName":null,)"
            R"("kind":"render","source":"queue","state":"recoverable","lastStage":"encoding","completedCount":0,)"
            R"("remainingCount":0,"reasonCode":"APP_RESTARTED","message":"แอปถูกปิดระหว่างประมวลผล กดทำต่อเพื่อเริ่มขั้นตอนนี้ใหม่",)"
            R"("targetStep":"render","deferred":false,"createdAtMs":300,"updatedAtMs":400})");
  EXPECT_FALSE(tasks[1].project_name);  // empty cached name
  EXPECT_FALSE(tasks[2].project_name);  // no registry row
}

TEST(RecoveryTasks, TargetSteps) {
  struct Case {
    const char* kind;
    const char* step;
  } cases[] = {{"tts", "audio"},          {"voice", "audio"},           {"recommend_audio", "audio"},
               {"render", "render"},      {"export", "export"},         {"capcut", "export"},
               {"alignment", "subtitle"}, {"gen_subtitles", "subtitle"}, {"revise_subtitles", "subtitle"},
               {"review_subtitles", "subtitle"}, {"scan_folder", "contact"}, {"gen_concepts", "concept"},
               {"plan_concepts", "concept"}, {"gen_storyboard", "storyboard"}, {"revise_scene", "storyboard"},
               {"handshake", nullptr},    {"pull_brandkit", nullptr},   {"review_cuts", nullptr},
               {"Render", nullptr},       {"", nullptr}};
  for (const auto& c : cases) {
    auto got = target_step(c.kind);
    if (c.step)
      EXPECT_EQ(got, std::optional<std::string>(c.step)) << c.kind;
    else
      EXPECT_FALSE(got) << c.kind;
  }
}

TEST(RecoveryTasks, RepliesAndFailures) {
  ControlFixture f;
  EXPECT_EQ(queue_reply(f.conn, "none").error(), AppError::not_found("none"));
  test::interrupted_render(f.conn, "q1", "p1", "c1", "/x", "export", "running");
  EXPECT_EQ(ok(queue_reply(f.conn, "q1")).state, "running");
  auto d = dismissed_reply("gone").to_json();
  EXPECT_EQ(d["source"], "dismissed");
  EXPECT_EQ(d["state"], "dismissed");
  EXPECT_EQ(d["projectId"], "");
  EXPECT_EQ(d["kind"], "");
  EXPECT_EQ(d["deferred"], true);
  EXPECT_EQ(d["createdAtMs"], 0);
  EXPECT_TRUE(d["projectName"].is_null());
  f.exec("DROP TABLE recovery_operations");
  EXPECT_EQ(list(f.conn).error().kind(), AppError::Kind::Db);
}

}  // namespace
}  // namespace tovra::recovery

#include "recovery/commands.hpp"

namespace tovra::recovery {
namespace {

TEST(RecoveryCommands, TasksAnswerTheArrayUnderTheControlLock) {
  test::ControlFixture f;
  test::interrupted_render(f.conn, "q1", "p1", "c1");
  db::ControlDb control(std::move(f.conn));
  auto tasks = ok(recovery_tasks(control));
  ASSERT_TRUE(tasks.is_array());
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["operationId"], "q1");
  EXPECT_EQ(db::lock_order::held_count(db::lock_order::Level::ControlDb), 0);
}

}  // namespace
}  // namespace tovra::recovery

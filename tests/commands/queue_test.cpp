// The render queue's commands and the AI-job log and cancel, on real SQLite
// files with the lock-order checker watching.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "../ipc/call_matchers.hpp"
#include "agent/log_tail.hpp"
#include "app_fixture.hpp"
#include "commands/commands.hpp"
#include "commands/projects.hpp"
#include "commands/queue.hpp"
#include "db/ai_jobs.hpp"
#include "db/render_queue.hpp"
#include "ipc/registry.hpp"
#include "project_control/claim.hpp"

namespace tovra::commands {
namespace {

namespace fs = std::filesystem;
using test::IsErr;
using test::ok;

class QueueCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = ok(create_project_inner(s_, {.name = "Cafe", .brand = "B",
                                            .footage_folder = app_.folder("footage").string(), .aspect = "9:16",
                                            .audio_source = "app"}))
                   .project_id;
    clip_ = ok(create_clip(s_, project_, "Clip one", "hook")).id;
    register_commands(registry_, s_);
  }
  template <class T>
  T control_value(const std::string& sql, const std::string& arg) {
    return ok(app_.state->control_db->read([&](db::Connection& c) {
      return c.query_row(sql, [](db::Statement& q) {
        if constexpr (std::is_same_v<T, std::string>) return q.text(0);
        else return q.int64(0);
      }, arg);
    }));
  }
  std::string clip_status() {
    return ok(with_project(s_, project_, [&](db::Connection& c) {
      return c.query_row("SELECT status || '@' || revision FROM clips WHERE id = ?1",
                         [](db::Statement& q) { return q.text(0); }, clip_);
    }));
  }
  void block_renders() {
    ok(app_.state->control_db->read([&](db::Connection& c) {
      return c.execute("INSERT INTO render_user_cancel_blocks (project_id, chat_id, job_id, cancelled_at_ms) "
                       "VALUES (?1, 'chat', 'job', 1)",
                       project_);
    }));
  }
  void claim_for_ai() {
    ok(app_.state->control_db->read([&](db::Connection& c) -> Result<void> {
      // A live workflow run, active just now, holds the project.
      TRY(c.execute("INSERT OR REPLACE INTO workflow_runs (id, data) VALUES ('run-1', json_set(?1, '$.updatedAt', "
                    "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)))",
                      R"({"id":"run-1","status":"running"})"));
      TRY(project_control::claim(c, project_, "run-1", "run"));
      return {};
    }));
  }

  test::LockOrderWatch watch_;
  test::AppFixture app_;
  Services s_ = app_.services();
  ipc::Registry registry_;
  std::string project_, clip_;
};

TEST_F(QueueCommands, AskingTwiceQueuesOneRenderAndWakesTheWorkerBothTimes) {
  const std::string before = clip_status();
  auto first = ok(enqueue_render(s_, project_, clip_));
  auto second = ok(enqueue_render(s_, project_, clip_));
  EXPECT_EQ(first, second);
  EXPECT_EQ(control_value<int64_t>("SELECT COUNT(*) FROM render_queue WHERE project_id = ?1", project_), 1);
  EXPECT_EQ(control_value<std::string>("SELECT state FROM render_queue WHERE job_id = ?1", first), "queued");
  EXPECT_EQ(clip_status(), "queued@" + std::to_string(std::stoi(before.substr(before.find('@') + 1)) + 1));
  EXPECT_EQ(app_.queue_wakes, 2);
  EXPECT_THAT(enqueue_render(s_, project_, "no-clip"), IsErr("NOT_FOUND", "not found: clip no-clip"));

  // A failed job is not live: a retry makes a new row; an interrupted one
  // without a cancel request is queued again.
  ok(app_.state->control_db->read([&](db::Connection& c) {
    return c.execute("UPDATE render_queue SET state = 'failed' WHERE job_id = ?1", first);
  }));
  auto retried = ok(retry_render(s_, project_, clip_));
  EXPECT_NE(retried, first);
  ok(app_.state->control_db->read([&](db::Connection& c) {
    return c.execute("UPDATE render_queue SET state = 'interrupted', progress_bp = 500 WHERE job_id = ?1", retried);
  }));
  EXPECT_EQ(ok(enqueue_render(s_, project_, clip_)), retried);
  EXPECT_EQ(control_value<std::string>("SELECT state || progress_bp FROM render_queue WHERE job_id = ?1", retried),
            "queued0");
  EXPECT_EQ(ok(list_project_queue(s_, project_)).size(), 2u);
}

TEST_F(QueueCommands, TheUsersOwnRenderLiftsTheCancelBlockThatStopsAgents) {
  block_renders();
  EXPECT_THAT(enqueue_render_created(s_, project_, clip_, std::nullopt), IsErr("INVALID", "RENDER_CANCELLED_BY_USER"));
  EXPECT_EQ(control_value<int64_t>("SELECT COUNT(*) FROM render_queue WHERE project_id = ?1", project_), 0);
  // Refused because an AI run holds the project, yet the block is lifted.
  claim_for_ai();
  EXPECT_THAT(enqueue_render(s_, project_, clip_), IsErr("INVALID", "PROJECT_AI_CONTROLLED"));
  EXPECT_EQ(control_value<int64_t>("SELECT COUNT(*) FROM render_user_cancel_blocks WHERE project_id = ?1", project_),
            0);
  EXPECT_THAT(cancel_render(s_, project_, clip_), IsErr("INVALID", "PROJECT_AI_CONTROLLED"));
  EXPECT_THAT(create_clip(s_, project_, "two", "h"), IsErr("INVALID", "PROJECT_AI_CONTROLLED"));
}

TEST_F(QueueCommands, CancelDropsAQueuedRenderAndGivesTheClipBackItsStatus) {
  EXPECT_EQ(ok(registry_.call("cancel_render", R"({"projectId":")" + project_ + R"(","clipId":")" + clip_ + "\"}")),
            R"({"outcome":"none","jobId":null})");
  auto job = ok(enqueue_render(s_, project_, clip_));
  const int wakes = app_.queue_wakes;
  auto reply = ok(cancel_render(s_, project_, clip_));
  EXPECT_EQ(reply.outcome, "dropped");
  EXPECT_EQ(reply.job_id, job);
  EXPECT_THAT(clip_status(), ::testing::StartsWith("ready@"));
  EXPECT_EQ(control_value<std::string>("SELECT state FROM render_queue WHERE job_id = ?1", job), "canceled");
  auto events = app_.sink->sent();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "render://canceled");
  EXPECT_EQ(events.back().second.text(),
            R"({"jobId":")" + job + R"(","clipId":")" + clip_ + R"(","projectId":")" + project_ + "\"}");
  EXPECT_EQ(app_.queue_wakes, wakes + 1);

  // A running render is only asked to stop.
  auto next = ok(enqueue_render(s_, project_, clip_));
  ok(app_.state->control_db->read([&](db::Connection& c) {
    return c.execute("UPDATE render_queue SET state = 'running' WHERE job_id = ?1", next);
  }));
  const auto sent = app_.sink->sent().size();
  EXPECT_EQ(ok(cancel_render(s_, project_, clip_)).outcome, "stopping");
  EXPECT_EQ(app_.sink->sent().size(), sent);
}

TEST_F(QueueCommands, CancelByIdDropsAnExportWithoutTouchingTheClip) {
  EXPECT_THAT(cancel_queue_job_inner(s_, "nope"), IsErr("NOT_FOUND", "not found: job nope"));
  auto job = ok(app_.state->control_db->write([&](db::Connection& c) {
    return db::control::enqueue_kind(c, project_control::check_current,
                                     {.project_id = project_, .clip_id = clip_, .project_db_path = "db",
                                      .input_revision = 1, .job_kind = "export", .variant = "burn", .payload_json = std::nullopt});
  }));
  const std::string before = clip_status();
  auto reply = ok(cancel_queue_job_inner(s_, job.job_id));
  EXPECT_EQ(reply.outcome, "dropped");
  EXPECT_EQ(clip_status(), before);
  EXPECT_EQ(app_.sink->sent().back().second.text(), R"({"jobId":")" + job.job_id + R"(","clipId":")" + clip_ +
                                                        R"(","projectId":")" + project_ +
                                                        R"(","kind":"export","variant":"burn"})");
  EXPECT_EQ(ok(cancel_queue_job_inner(s_, job.job_id)).outcome, "none");
  // A render dropped by id gives its clip back its status.
  auto render = ok(enqueue_render(s_, project_, clip_));
  EXPECT_EQ(ok(cancel_queue_job_inner(s_, render)).outcome, "dropped");
  EXPECT_THAT(clip_status(), ::testing::StartsWith("ready@"));
}

TEST_F(QueueCommands, ClipsTakeTheNextOrdinalAndTheProjectQueueShowsTheNewestTwenty) {
  auto second = ok(create_clip(s_, project_, "Two", "h"));
  EXPECT_EQ(second.ordinal, 2);
  for (int i = 0; i < 22; ++i) {
    auto clip = ok(create_clip(s_, project_, "c" + std::to_string(i), "h"));
    ok(enqueue_render(s_, project_, clip.id));
  }
  auto jobs = ok(list_project_queue(s_, project_));
  ASSERT_EQ(jobs.size(), 20u);
  EXPECT_GT(jobs.front().queue_seq, jobs.back().queue_seq);
  EXPECT_EQ(ok(list_queue(s_)).size(), 22u);
  EXPECT_THAT(import_cut_spec(s_, project_, clip_, "/x.json"), IsErr("INVALID", "invalid: DEV_ONLY import_cut_spec"));
}

TEST_F(QueueCommands, OnlyAnExistingVideoInsideTheFootageFolderIsOpened) {
  const fs::path footage = app_.folder("footage");
  auto write = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "v";
  };
  write(footage / "Tovra/exports/final.MP4");
  write(footage / "clip.mkv");
  write(app_.folder("footage2") / "other.mp4");
  write(app_.folder("outside") / "far.mp4");
  fs::create_directories(footage / "folder.mp4");
  fs::create_symlink(app_.folder("outside") / "far.mp4", footage / "link.mp4");
  const std::string not_allowed = "VIDEO_NOT_ALLOWED: เปิดได้เฉพาะไฟล์วิดีโอในโฟลเดอร์ของโปรเจกต์นี้";
  struct Case {
    fs::path path;
    std::string error;  // empty: opened
  } cases[] = {
      {footage / "Tovra/exports/final.MP4", ""},
      {footage / "clip.mkv", not_allowed},
      {footage / "folder.mp4", not_allowed},
      {footage / "link.mp4", not_allowed},
      {footage / "../outside/far.mp4", not_allowed},
      {app_.folder("footage2") / "other.mp4", not_allowed},
      {footage / "gone.mp4", "VIDEO_NOT_FOUND: ไม่พบไฟล์วิดีโอนี้แล้ว อาจถูกย้ายหรือลบ"},
  };
  for (const auto& c : cases) {
    auto r = open_finished_video(s_, project_, c.path.string(), true);
    if (c.error.empty()) EXPECT_TRUE(r) << c.path;
    else EXPECT_THAT(r, IsErr("INVALID", c.error)) << c.path;
  }
  ASSERT_EQ(app_.opened.size(), 1u);
  EXPECT_EQ(app_.opened[0].first, fs::canonical(footage / "Tovra/exports/final.MP4"));
  EXPECT_TRUE(app_.opened[0].second);
  EXPECT_THAT(registry_.call("open_finished_video", R"({"projectId":"p","path":"x","reveal":"true"})"),
              test::IsRefusal("invalid args `reveal` for command `open_finished_video`: invalid type: string "
                              "\"true\", expected a boolean"));
}

TEST_F(QueueCommands, AiJobLogReadsTheEndOfTheLogAndCancelDropsAQueuedJob) {
  auto job = ok(app_.state->control_db->read([&](db::Connection& c) {
    return db::ai::create(c, {.project_id = project_, .clip_id = std::nullopt, .kind = "scan_folder",
                              .adapter = "claude", .prompt = "p"});
  }));
  EXPECT_EQ(ok(ai_job_log(s_, job, std::nullopt)), "");
  const fs::path log = app_.folder("job.log");
  std::ofstream(log) << "one\r\ntwo\nthree\n";
  ok(app_.state->control_db->read([&](db::Connection& c) { return db::ai::set_log_path(c, job, log.string()); }));
  EXPECT_EQ(ok(ai_job_log(s_, job, 5)), "one\ntwo\nthree");
  EXPECT_EQ(ok(registry_.call("ai_job_log", R"({"jobId":")" + job + R"(","maxLines":2})")), R"("two\nthree")");
  EXPECT_EQ(ok(registry_.call("ai_job_log", R"({"jobId":")" + job + R"(","maxLines":null})")),
            R"("one\ntwo\nthree")");
  EXPECT_THAT(registry_.call("ai_job_log", R"({"jobId":")" + job + R"(","maxLines":-1})"),
              test::IsRefusal("invalid args `maxLines` for command `ai_job_log`: invalid value: integer `-1`, "
                              "expected u64"));
  EXPECT_THAT(ai_job_log(s_, "nope", std::nullopt), IsErr("NOT_FOUND", ""));

  EXPECT_EQ(ok(ai_cancel_job(s_, job)), "dropped");
  EXPECT_EQ(app_.sink->sent().back().first, "ai://job-changed");
  EXPECT_EQ(app_.sink->sent().back().second.text(), R"({"jobId":")" + job + R"(","state":"canceled"})");
  EXPECT_EQ(ok(ai_cancel_job(s_, job)), "none");
  EXPECT_EQ(ok(ai_cancel_job(s_, "nope")), "none");
  EXPECT_EQ(ok(registry_.call("desktop_connections", "{}")), "[]");
}

TEST(LogTail, TakesTheLastLinesFromTheEndOfALongLog) {
  test::TempDir dir;
  const fs::path file = dir.path() / "log";
  {
    std::ofstream out(file);
    for (int i = 0; i < 50000; ++i) out << "line " << i << "\r\n";
  }
  EXPECT_EQ(agent::log_tail(file, 3), "line 49997\nline 49998\nline 49999");
  EXPECT_EQ(agent::log_tail(file, 0), "");
  auto all = agent::log_tail(file, 1'000'000);
  EXPECT_TRUE(all.starts_with("line 0\nline 1\n"));
  EXPECT_TRUE(all.ends_with("line 49999"));
  std::ofstream(dir.path() / "short") << "a\n\nb";
  EXPECT_EQ(agent::log_tail(dir.path() / "short", 2), "\nb");
  EXPECT_EQ(agent::log_tail(dir.path() / "short", 20), "a\n\nb");
  EXPECT_EQ(agent::log_tail(dir.path() / "missing", 20), "");
}

}  // namespace
}  // namespace tovra::commands

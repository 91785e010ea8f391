#include "db/ai_jobs.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "db/control.hpp"
#include "log.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::db::ai {
namespace {

class AiJobs : public ::testing::Test {
 protected:
  void SetUp() override { conn = ok(open_control(dir.path() / "control.sqlite3")); }
  std::string make(const std::string& project = "p", std::optional<std::string> clip = std::nullopt,
                   const std::string& kind = "gen_concepts") {
    NewJob j;
    j.project_id = project;
    j.clip_id = std::move(clip);
    j.kind = kind;
    j.adapter = "claude";
    j.prompt = "do it";
    return ok(create(conn, j));
  }
  std::optional<std::string> text_col(const std::string& job, const std::string& col) {
    return ok(conn.query_row("SELECT " + col + " FROM ai_jobs WHERE job_id = ?1",
                          [](Statement& s) { return s.opt_text(0); }, job));
  }
  test::TempDir dir;
  Connection conn;
};

TEST_F(AiJobs, CreateStoresCompactParamsAndAFloorTimeout) {
  NewJob j;
  j.project_id = "p";
  j.kind = "review_cuts";
  j.adapter = "codex";
  j.prompt = "review";
  j.params = nlohmann::json::parse(R"({ "clip" : "c1" , "note" : "ดี" })");
  j.timeout_ms = 0;
  auto id = ok(create(conn, j));
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(text_col(id, "params_json"), R"({"clip":"c1","note":"ดี"})");
  auto input = ok(run_input(conn, id));
  EXPECT_EQ(input.timeout_ms, 1000);
  EXPECT_EQ(input.prompt, "review");
  EXPECT_EQ(input.params["clip"], "c1");
  auto job = ok(get(conn, id));
  EXPECT_EQ(job.state, "queued");
  EXPECT_EQ(job.attempt_count, 0);
  EXPECT_EQ(get(conn, "nope").error().display(), "not found: ai job nope");
  EXPECT_EQ(run_input(conn, "nope").error().display(), "not found: ai job nope");
}

TEST_F(AiJobs, UnparsableParamsReadAsEmptyObject) {
  auto id = make();
  ASSERT_TRUE(conn.exec("PRAGMA ignore_check_constraints = ON").has_value());
  ASSERT_TRUE(conn.execute("UPDATE ai_jobs SET params_json = 'nope' WHERE job_id = ?1", id).has_value());
  EXPECT_EQ(ok(run_input(conn, id)).params, nlohmann::json::object());
}

TEST_F(AiJobs, ClaimOneAtATimeOldestFirst) {
  auto j1 = make();
  auto j2 = make();
  auto j3 = make();
  ASSERT_TRUE(conn.execute("UPDATE ai_jobs SET state = 'done' WHERE job_id = ?1", j1).has_value());
  EXPECT_EQ(ok(claim_next(conn, "w")), j2);
  auto job = ok(get(conn, j2));
  EXPECT_EQ(job.attempt_count, 1);
  EXPECT_TRUE(job.started_at_ms.has_value());
  // With one job running nothing else is handed out, not even a named queued job.
  EXPECT_EQ(ok(claim_next(conn, "w")), std::nullopt);
  EXPECT_FALSE(ok(claim_specific(conn, j3, "w")));
  ASSERT_TRUE(ok(finish_ok(conn, j2, "w", "ok", "sonnet")));
  EXPECT_TRUE(ok(claim_specific(conn, j3, "w2")));
  EXPECT_FALSE(ok(claim_specific(conn, j2, "w2")));
  EXPECT_EQ(ok(running_count(conn)), 1);
}

TEST_F(AiJobs, FinishGuards) {
  auto id = make();
  ASSERT_EQ(ok(claim_next(conn, "w")), id);
  EXPECT_FALSE(ok(finish_ok(conn, id, "other", "x", std::nullopt)));
  EXPECT_EQ(ok(get(conn, id)).state, "running");
  ASSERT_TRUE(ok(finish_ok(conn, id, "w", std::string(9000, 'r'), std::nullopt)));
  auto job = ok(get(conn, id));
  EXPECT_EQ(job.state, "done");
  EXPECT_EQ(job.result_text, std::string(8000, 'r') + "…");
  EXPECT_EQ(job.model, std::nullopt);
  EXPECT_FALSE(ok(finish_ok(conn, id, "w", "again", std::nullopt)));
  EXPECT_FALSE(ok(finish_err(conn, id, "w", AiJobState::Failed, "X", "y", std::nullopt)));

  // Anybody may fail a running job that no worker holds; the model stays unless given.
  auto unleased = make();
  ASSERT_TRUE(conn.execute("UPDATE ai_jobs SET state = 'running', model = 'm0' WHERE job_id = ?1", unleased)
                  .has_value());
  std::vector<std::string> logged;
  log::set_observer([&](log::Level, const std::string& line) { logged.push_back(line); });
  EXPECT_TRUE(ok(finish_err(conn, unleased, "someone", AiJobState::Timeout, "TIMEOUT", "took too long", std::nullopt)));
  log::set_observer(nullptr);
  job = ok(get(conn, unleased));
  EXPECT_EQ(job.state, "timeout");
  EXPECT_EQ(job.model, "m0");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("ai_job_failed job_id=" + unleased + " state=timeout code=TIMEOUT error=took too long"),
            std::string::npos);
}

TEST_F(AiJobs, CancelOutcomes) {
  auto queued = make();
  EXPECT_EQ(ok(request_cancel(conn, queued)), CancelOutcome::Canceled);
  EXPECT_EQ(ok(get(conn, queued)).state, "canceled");
  EXPECT_EQ(ok(request_cancel(conn, queued)), CancelOutcome::NotLive);
  EXPECT_EQ(ok(request_cancel(conn, "unknown")), CancelOutcome::NotLive);
  auto running = make();
  ASSERT_EQ(ok(claim_next(conn, "w")), running);
  EXPECT_EQ(ok(request_cancel(conn, running)), CancelOutcome::Stopping);
  EXPECT_TRUE(cancel_requested(conn, running));
  EXPECT_EQ(ok(get(conn, running)).state, "running");
  EXPECT_FALSE(cancel_requested(conn, "unknown"));
}

TEST_F(AiJobs, LiveJobMatchesClipExactly) {
  auto no_clip = make("p", std::nullopt, "gen_storyboard");
  auto with_clip = make("p", "c1", "gen_storyboard");
  EXPECT_EQ(ok(live_job(conn, "p", std::nullopt, "gen_storyboard")), no_clip);
  EXPECT_EQ(ok(live_job(conn, "p", std::string("c1"), "gen_storyboard")), with_clip);
  EXPECT_EQ(ok(live_job(conn, "p", std::string("c2"), "gen_storyboard")), std::nullopt);
  auto newer = make("p", "c1", "gen_storyboard");
  EXPECT_EQ(ok(live_job(conn, "p", std::string("c1"), "gen_storyboard")), newer);
}

TEST_F(AiJobs, DeliverableChecksInOrder) {
  auto machine = make("", std::nullopt, "handshake");
  auto no_clip = make("p");
  auto clip = make("p", "c1");
  ASSERT_TRUE(conn.exec("UPDATE ai_jobs SET state = 'running'").has_value());
  struct Case {
    std::string job, project;
    std::optional<std::string> clip;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {machine, "p", std::nullopt, "invalid: job " + machine + " does not belong to project p"},
      {machine, "", std::nullopt, "invalid: job " + machine + " does not belong to project "},
      {no_clip, "p", std::string("any"), ""},
      {no_clip, "p", std::nullopt, ""},
      {no_clip, "q", std::nullopt, "invalid: job " + no_clip + " does not belong to project q"},
      {clip, "p", std::string("c1"), ""},
      {clip, "p", std::string("c2"), "invalid: job " + clip + " was created for clip c1, not for this one"},
      {clip, "p", std::nullopt, "invalid: job " + clip + " was created for clip c1, not for this one"},
      {"missing", "p", std::nullopt, "not found: ai job missing"},
  };
  for (const auto& c : cases) {
    auto r = check_deliverable(conn, c.job, c.project, c.clip);
    EXPECT_EQ(r ? std::string() : r.error().display(), c.error) << c.job << " " << c.project;
  }
  ASSERT_EQ(ok(request_cancel(conn, clip)), CancelOutcome::Stopping);
  EXPECT_EQ(check_deliverable(conn, clip, "p", std::string("c1")).error().display(),
            "invalid: JOB_CANCELLED: this job was stopped; nothing was saved");
  ASSERT_TRUE(conn.execute("UPDATE ai_jobs SET state = 'done' WHERE job_id = ?1", no_clip).has_value());
  EXPECT_EQ(check_deliverable(conn, no_clip, "p", std::nullopt).error().display(),
            "invalid: job " + no_clip + " is not running any more (state: done); nothing was saved");
}

TEST_F(AiJobs, DeliveriesCountAndFinishOnlyUnleasedJobs) {
  auto leased = make();
  ASSERT_EQ(ok(claim_next(conn, "w")), leased);
  ASSERT_TRUE(mark_delivered(conn, leased, "pushed 3 scenes").has_value());
  auto first_at = ok(get(conn, leased)).delivered_at_ms;
  ASSERT_TRUE(mark_delivered(conn, leased, "pushed again").has_value());
  auto job = ok(get(conn, leased));
  EXPECT_EQ(job.state, "running");
  EXPECT_EQ(job.delivery_count, 2);
  EXPECT_EQ(job.delivered_at_ms, first_at);
  EXPECT_TRUE(was_delivered(conn, leased));
  EXPECT_FALSE(was_delivered(conn, "unknown"));

  auto unleased = make("q");
  ASSERT_TRUE(conn.execute("UPDATE ai_jobs SET state = 'running' WHERE job_id = ?1", unleased).has_value());
  ASSERT_TRUE(mark_delivered(conn, unleased, "summary").has_value());
  job = ok(get(conn, unleased));
  EXPECT_EQ(job.state, "done");
  EXPECT_EQ(job.result_text, "summary");
  ASSERT_TRUE(mark_delivered(conn, unleased, "late").has_value());
  EXPECT_EQ(ok(get(conn, unleased)).delivery_count, 2);
}

TEST_F(AiJobs, StartupEndsRunningJobs) {
  auto canceled = make("a");
  auto delivered = make("b");
  auto plain = make("c");
  ASSERT_TRUE(conn.exec("UPDATE ai_jobs SET state = 'running', lease_owner = 'w'").has_value());
  ASSERT_EQ(ok(request_cancel(conn, canceled)), CancelOutcome::Stopping);
  ASSERT_TRUE(mark_delivered(conn, canceled, "x").has_value());
  ASSERT_TRUE(mark_delivered(conn, delivered, "the summary").has_value());
  EXPECT_EQ(ok(reset_running_on_startup(conn)), 1);
  auto c = ok(get(conn, canceled));
  EXPECT_EQ(c.state, "canceled");
  EXPECT_EQ(c.error_code, "CANCELED");
  EXPECT_EQ(c.error_message, "ผู้ใช้สั่งหยุดงานนี้");
  auto d = ok(get(conn, delivered));
  EXPECT_EQ(d.state, "done");
  EXPECT_EQ(d.result_text, "the summary");
  auto p = ok(get(conn, plain));
  EXPECT_EQ(p.state, "failed");
  EXPECT_EQ(p.error_code, "APP_RESTARTED");
  EXPECT_EQ(p.error_message, "แอปถูกปิดตอนที่ AI ยังทำงานอยู่ กดสั่งใหม่ได้");
  EXPECT_EQ(text_col(plain, "lease_owner"), std::nullopt);
}

TEST_F(AiJobs, ListIncludesMachineLevelJobsAndJsonKeys) {
  auto machine = make("", std::nullopt, "handshake");
  auto other = make("other");
  auto mine = make("p", "c");
  auto list = ok(list_for_project(conn, "p"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].job_id, machine);
  EXPECT_EQ(list[1].job_id, mine);
  EXPECT_EQ(ok(list_for_project(conn, "empty")).size(), 1u);
  (void)other;

  auto j = list[1].to_json();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"jobId", "projectId", "clipId", "kind", "state", "adapter", "model",
                                            "resultText", "errorCode", "errorMessage", "logPath", "attemptCount",
                                            "createdAtMs", "startedAtMs", "finishedAtMs", "deliveredAtMs",
                                            "deliveryCount"}));
  EXPECT_TRUE(j["model"].is_null());
  EXPECT_EQ(j["clipId"], "c");
}

TEST_F(AiJobs, WrongColumnTypeFailsTheRead) {
  auto id = make();
  ASSERT_TRUE(set_log_path(conn, id, "/logs/a.log").has_value());
  EXPECT_EQ(ok(get(conn, id)).log_path, "/logs/a.log");
  auto st = ok(conn.prepare("SELECT 1, 'p', NULL, 'k', 's', 'a', NULL, NULL, NULL, NULL, NULL, 'text', 1, NULL, NULL, "
                         "NULL, 0"));
  ASSERT_TRUE(ok(st.step()));
  auto r = row(st);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
}

}  // namespace
}  // namespace tovra::db::ai

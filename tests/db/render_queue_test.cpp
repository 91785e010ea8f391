#include "db/render_queue.hpp"

#include <gtest/gtest.h>

#include <set>

#include "../support/temp_dir.hpp"
#include "db/control.hpp"
#include "project_control/claim.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::db::control {
namespace {

const ControlCheck kAllow = [](Connection&, const std::string&) -> Result<void> { return {}; };

class RenderQueue : public ::testing::Test {
 protected:
  void SetUp() override { conn = ok(open_control(dir.path() / "control.sqlite3")); }

  std::string enqueue(const std::string& clip, const std::string& kind = "render", const std::string& variant = "",
                      std::optional<std::string> payload = std::nullopt, int64_t revision = 1) {
    return ok(enqueue_kind(conn, kAllow, {.project_id = "p", .clip_id = clip, .project_db_path = "/f/Tovra/project.sqlite3", .input_revision = revision, .job_kind = kind, .variant = variant, .payload_json = payload}))
        .job_id;
  }
  int64_t int_col(const std::string& job, const std::string& col) {
    return ok(conn.query_row("SELECT " + col + " FROM render_queue WHERE job_id = ?1",
                          [](Statement& s) { return s.int64(0); }, job));
  }
  std::optional<std::string> text_col(const std::string& job, const std::string& col) {
    return ok(conn.query_row("SELECT " + col + " FROM render_queue WHERE job_id = ?1",
                          [](Statement& s) { return s.opt_text(0); }, job));
  }
  void expire_lease(const std::string& job) {
    ASSERT_TRUE(conn.execute("UPDATE render_queue SET lease_expires_at_ms = 1 WHERE job_id = ?1", job).has_value());
  }
  test::TempDir dir;
  Connection conn;
};

TEST_F(RenderQueue, EnqueueTwiceGivesTheSameJobOnce) {
  auto first = ok(enqueue_kind(conn, kAllow, {.project_id = "p", .clip_id = "c", .project_db_path = "/db", .input_revision = 3, .job_kind = "export", .variant = "ratio-1x1", .payload_json = R"({"ratio":"1x1"})"}));
  auto second = ok(enqueue_kind(conn, kAllow, {.project_id = "p", .clip_id = "c", .project_db_path = "/db", .input_revision = 3, .job_kind = "export", .variant = "ratio-1x1", .payload_json = std::nullopt}));
  EXPECT_TRUE(first.queued);
  EXPECT_FALSE(second.queued);
  EXPECT_EQ(first.job_id, second.job_id);
  EXPECT_EQ(text_col(first.job_id, "executor_kind"), "ffmpeg");
  EXPECT_EQ(int_col(first.job_id, "input_revision"), 3);
  EXPECT_EQ(ok(list_jobs(conn)).size(), 1u);
  EXPECT_NE(enqueue("c", "export", "ratio-9x16"), first.job_id);
}

TEST_F(RenderQueue, ControlRefusalWritesNothing) {
  ControlCheck refuse = [](Connection&, const std::string&) -> Result<void> {
    return fail(AppError::invalid("PROJECT_AI_CONTROLLED: AI controls this project; ask the AI in chat to make the "
                                  "change"));
  };
  auto r = enqueue_kind(conn, refuse, {.project_id = "p", .clip_id = "c", .project_db_path = "/db", .input_revision = 1, .job_kind = "render", .variant = "", .payload_json = std::nullopt});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().text().starts_with("PROJECT_AI_CONTROLLED"));
  EXPECT_TRUE(ok(list_jobs(conn)).empty());
}

TEST_F(RenderQueue, ProjectControlOfTheCallingThreadDecides) {
  auto permit = project_control::claim(conn, "p", "run-1", "run");
  ASSERT_TRUE(permit.has_value()) << permit.error().display();
  {
    auto scope = project_control::enter(project_control::Permit{"p", "run-2", permit->generation});
    auto r = enqueue_kind(conn, project_control::check_current, {.project_id = "p", .clip_id = "c", .project_db_path = "/db", .input_revision = 1, .job_kind = "render", .variant = "", .payload_json = std::nullopt});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().starts_with("PROJECT_CONTROL_REVOKED")) << r.error().display();
    EXPECT_TRUE(ok(list_jobs(conn)).empty());
  }
  auto scope = project_control::enter(*permit);
  EXPECT_TRUE(ok(enqueue_kind(conn, project_control::check_current, {.project_id = "p", .clip_id = "c", .project_db_path = "/db", .input_revision = 1, .job_kind = "render", .variant = "", .payload_json = std::nullopt}))
                  .queued);
}

TEST_F(RenderQueue, ClaimOrderAndExportWaitsForItsClipsRender) {
  auto export_c1 = enqueue("c1", "export", "ratio-1x1");
  auto render_c1 = enqueue("c1");
  auto export_c2 = enqueue("c2", "export", "ratio-1x1");
  // The export of c1 arrived first but waits while c1's master is queued or running.
  EXPECT_EQ(ok(claim_next(conn, "w", 4)), render_c1);
  EXPECT_EQ(ok(claim_next(conn, "w", 4)), export_c2);
  EXPECT_EQ(ok(claim_next(conn, "w", 4)), std::nullopt);
  ASSERT_TRUE(ok(complete(conn, render_c1, "w", "masters/c1.mp4")));
  EXPECT_EQ(ok(claim_next(conn, "w", 4)), export_c1);
}

TEST_F(RenderQueue, PriorityThenArrival) {
  auto a = enqueue("a");
  auto b = enqueue("b");
  ASSERT_TRUE(conn.execute("UPDATE render_queue SET priority = 5 WHERE job_id = ?1", b).has_value());
  EXPECT_EQ(ok(claim_next(conn, "w", 4)), b);
  EXPECT_EQ(ok(claim_next(conn, "w", 4)), a);
}

TEST_F(RenderQueue, ClaimRespectsTheLimitAndSetsTheLease) {
  auto a = enqueue("a");
  auto b = enqueue("b");
  ASSERT_EQ(ok(claim_next(conn, "w", 1)), a);
  EXPECT_EQ(ok(claim_next(conn, "w", 1)), std::nullopt);
  EXPECT_EQ(text_col(b, "state"), "queued");
  EXPECT_EQ(text_col(a, "lease_owner"), "w");
  EXPECT_EQ(int_col(a, "lease_expires_at_ms") - int_col(a, "updated_at_ms"), kLeaseMs);
  EXPECT_EQ(int_col(a, "attempt_count"), 1);
}

TEST_F(RenderQueue, ExpiredLeaseRequeuesButNeverAJobStillRunningHere) {
  auto a = enqueue("a");
  auto b = enqueue("b");
  ASSERT_EQ(ok(claim_next(conn, "w", 4)), a);
  ASSERT_EQ(ok(claim_next(conn, "w", 4)), b);
  auto started = int_col(a, "started_at_ms");
  ASSERT_TRUE(ok(set_progress(conn, a, "w", 4000, "encode")));
  expire_lease(a);
  expire_lease(b);

  std::set<std::string> running_here{b};
  auto requeued = requeue_expired_leases(conn, [&](const std::string& id) { return running_here.contains(id); });
  EXPECT_EQ(ok(requeued), 1);
  EXPECT_EQ(text_col(a, "state"), "queued");
  EXPECT_EQ(int_col(a, "progress_bp"), 0);
  EXPECT_EQ(text_col(a, "stage"), std::nullopt);
  EXPECT_EQ(text_col(a, "lease_owner"), std::nullopt);
  EXPECT_EQ(text_col(b, "state"), "running");
  EXPECT_EQ(text_col(b, "lease_owner"), "w");

  // Only the requeued job can be handed out again; it keeps its first start and counts the attempt.
  EXPECT_EQ(ok(claim_next(conn, "w2", 4)), a);
  EXPECT_EQ(ok(claim_next(conn, "w2", 4)), std::nullopt);
  EXPECT_EQ(int_col(a, "started_at_ms"), started);
  EXPECT_EQ(int_col(a, "attempt_count"), 2);
}

TEST_F(RenderQueue, LeaseNotYetExpiredOrUnsetStays) {
  auto a = enqueue("a");
  ASSERT_EQ(ok(claim_next(conn, "w", 4)), a);
  EXPECT_EQ(ok(requeue_expired_leases(conn, nullptr)), 0);
  ASSERT_TRUE(conn.execute("UPDATE render_queue SET lease_expires_at_ms = NULL WHERE job_id = ?1", a).has_value());
  EXPECT_EQ(ok(requeue_expired_leases(conn, nullptr)), 0);
  EXPECT_EQ(text_col(a, "state"), "running");
}

TEST_F(RenderQueue, ProgressClampsAndChecksTheOwner) {
  auto a = enqueue("a");
  ASSERT_EQ(ok(claim_next(conn, "w", 4)), a);
  ASSERT_TRUE(ok(set_progress(conn, a, "w", -5, "probe")));
  EXPECT_EQ(int_col(a, "progress_bp"), 0);
  ASSERT_TRUE(ok(set_progress(conn, a, "w", 12000, "encode")));
  EXPECT_EQ(int_col(a, "progress_bp"), 10000);
  EXPECT_EQ(int_col(a, "updated_at_ms"), int_col(a, "lease_expires_at_ms"));
  EXPECT_FALSE(ok(set_progress(conn, a, "other", 5, "x")));
}

TEST_F(RenderQueue, CancelRacingCompletion) {
  auto a = enqueue("a");
  ASSERT_EQ(ok(claim_next(conn, "w", 4)), a);
  EXPECT_EQ(ok(request_cancel_job(conn, a)), (CancelOutcome{CancelOutcome::Kind::Stopping, a}));
  EXPECT_EQ(ok(request_cancel_job(conn, a)), (CancelOutcome{CancelOutcome::Kind::Stopping, a}));
  EXPECT_TRUE(cancel_requested(conn, a));
  EXPECT_FALSE(ok(complete(conn, a, "w", std::nullopt)));
  EXPECT_FALSE(ok(cancel_finish(conn, a, "other")));
  EXPECT_TRUE(ok(cancel_finish(conn, a, "w")));
  EXPECT_EQ(ok(get_job(conn, a)).state, models::JobState::Canceled);
  EXPECT_EQ(ok(request_cancel_job(conn, a)), CancelOutcome{});
  EXPECT_FALSE(cancel_requested(conn, "unknown"));
}

TEST_F(RenderQueue, CancelQueuedAndByKind) {
  auto a = enqueue("a", "export", "hook-1");
  EXPECT_EQ(ok(request_cancel_kind(conn, "p", "a", "export", "hook-1")),
            (CancelOutcome{CancelOutcome::Kind::Canceled, a}));
  EXPECT_EQ(text_col(a, "state"), "canceled");
  EXPECT_EQ(ok(request_cancel_kind(conn, "p", "a", "export", "hook-1")), CancelOutcome{});
  auto done = enqueue("b");
  ASSERT_EQ(ok(claim_next(conn, "w", 4)), done);
  ASSERT_TRUE(ok(complete(conn, done, "w", "out.mp4")));
  EXPECT_EQ(ok(request_cancel_job(conn, done)), CancelOutcome{});
  auto job = ok(get_job(conn, done));
  EXPECT_EQ(job.stage, "done");
  EXPECT_EQ(job.progress_bp, 10000);
  EXPECT_EQ(job.output_relpath, "out.mp4");
}

TEST_F(RenderQueue, FailWorksOnQueuedAndOwnOrUnleasedJobs) {
  auto a = enqueue("a");
  EXPECT_TRUE(ok(fail_job(conn, a, "w", "NO_EXECUTOR", "no render executor")));
  auto job = ok(get_job(conn, a));
  EXPECT_EQ(job.state, models::JobState::Failed);
  EXPECT_EQ(job.error_code, "NO_EXECUTOR");
  auto b = enqueue("b");
  ASSERT_EQ(ok(claim_next(conn, "w", 4)), b);
  EXPECT_FALSE(ok(fail_job(conn, b, "other", "X", "y")));
  EXPECT_TRUE(ok(fail_job(conn, b, "w", "X", "y")));
  EXPECT_FALSE(ok(fail_job(conn, b, "w", "X", "again")));
}

TEST_F(RenderQueue, StartupInterruptsAndRequeueTakesTheNewRequest) {
  auto plain = enqueue("a", "render", "", R"({"autoRecutFor":1})", 1);
  auto asked = enqueue("b");
  ASSERT_EQ(ok(claim_next(conn, "w", 4)), plain);
  ASSERT_EQ(ok(claim_next(conn, "w", 4)), asked);
  ASSERT_TRUE(ok(set_progress(conn, plain, "w", 3000, "encode")));
  ASSERT_EQ(ok(request_cancel_job(conn, asked)).kind, CancelOutcome::Kind::Stopping);

  EXPECT_EQ(ok(reset_running_on_startup(conn)), 1);
  EXPECT_EQ(text_col(asked, "state"), "canceled");
  auto job = ok(get_job(conn, plain));
  EXPECT_EQ(job.state, models::JobState::Interrupted);
  EXPECT_EQ(job.error_code, "APP_RESTARTED");
  EXPECT_EQ(job.error_message, "แอปถูกปิดระหว่างประมวลผล กดทำต่อเพื่อเริ่มขั้นตอนนี้ใหม่");
  EXPECT_EQ(job.progress_bp, 3000);
  EXPECT_EQ(job.stage, "encode");
  EXPECT_EQ(text_col(plain, "lease_owner"), std::nullopt);

  auto again = ok(enqueue_kind(conn, kAllow, {.project_id = "p", .clip_id = "a", .project_db_path = "/db", .input_revision = 7, .job_kind = "render", .variant = "", .payload_json = R"({"autoRecutFor":7})"}));
  EXPECT_EQ(again.job_id, plain);
  EXPECT_TRUE(again.queued);
  job = ok(get_job(conn, plain));
  EXPECT_EQ(job.state, models::JobState::Queued);
  EXPECT_EQ(job.progress_bp, 0);
  EXPECT_EQ(job.error_code, std::nullopt);
  EXPECT_EQ(int_col(plain, "input_revision"), 7);
  EXPECT_EQ(ok(job_work(conn, plain)).payload_json, R"({"autoRecutFor":7})");
}

TEST_F(RenderQueue, ResumeOnlyAnInterruptedJobNotAskedToCancel) {
  auto a = enqueue("a");
  EXPECT_FALSE(ok(resume_interrupted(conn, a)));
  ASSERT_EQ(ok(claim_next(conn, "w", 4)), a);
  ASSERT_EQ(ok(reset_running_on_startup(conn)), 1);
  ASSERT_TRUE(conn.execute("UPDATE render_queue SET recovery_deferred = 1 WHERE job_id = ?1", a).has_value());
  EXPECT_TRUE(ok(resume_interrupted(conn, a)));
  EXPECT_EQ(int_col(a, "recovery_deferred"), 0);
  EXPECT_EQ(int_col(a, "input_revision"), 1);
}

TEST_F(RenderQueue, ListingsAndNotFound) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(enqueue("c" + std::to_string(i)));
  ASSERT_EQ(ok(request_cancel_job(conn, ids[1])).kind, CancelOutcome::Kind::Canceled);
  auto live = ok(list_jobs(conn));
  ASSERT_EQ(live.size(), 2u);
  EXPECT_LT(live[0].queue_seq, live[1].queue_seq);
  EXPECT_EQ(ok(list_clip_jobs(conn, "p", "c1", "render")).size(), 1u);
  EXPECT_EQ(ok(list_project_jobs(conn, "p", 0)).size(), 1u);
  EXPECT_EQ(ok(list_project_jobs(conn, "p", 1000)).front().job_id, ids[2]);
  for (int i = 0; i < 205; ++i) enqueue("many" + std::to_string(i));
  EXPECT_EQ(ok(list_project_jobs(conn, "p", 1000)).size(), 200u);

  auto target = ok(job_target(conn, ids[0]));
  EXPECT_EQ(target.clip_id, "c0");
  EXPECT_EQ(target.project_db_path, "/f/Tovra/project.sqlite3");
  for (auto r : {get_job(conn, "zz").error(), job_target(conn, "zz").error(), job_work(conn, "zz").error()}) {
    EXPECT_EQ(r.display(), "not found: job zz");
  }
}

TEST_F(RenderQueue, AutoRecutCompletedForRevision) {
  auto a = enqueue("a", "render", "", R"({"autoRecutFor":4})");
  enqueue("b", "render", "", "not json");
  EXPECT_FALSE(ok(auto_recut_completed_for(conn, "p", "a", 4)));
  ASSERT_EQ(ok(claim_next(conn, "w", 4)), a);
  ASSERT_TRUE(ok(complete(conn, a, "w", std::nullopt)));
  EXPECT_TRUE(ok(auto_recut_completed_for(conn, "p", "a", 4)));
  EXPECT_FALSE(ok(auto_recut_completed_for(conn, "p", "a", 5)));
  EXPECT_FALSE(ok(auto_recut_completed_for(conn, "p", "b", 4)));
}

}  // namespace
}  // namespace tovra::db::control

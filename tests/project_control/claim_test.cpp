#include "project_control/claim.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "helpers.hpp"
#include "project_control/clock.hpp"
#include "project_control/messages.hpp"
#include "queue/render_permit.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::project_control {
namespace {

using test::ControlFixture;

std::string refusal(const AppError& e) {
  EXPECT_EQ(e.kind(), AppError::Kind::Invalid);
  return e.text();
}

TEST(ProjectControlClaim, ClaimGrantsAndASecondClaimByTheHolderWritesNothing) {
  ControlFixture f;
  PinnedClock clock(1000);
  auto p = ok(claim(f.conn, "p1", "run-a", "run"));
  EXPECT_EQ(p, (Permit{"p1", "run-a", 1}));
  EXPECT_EQ(f.text("SELECT state||'/'||owner_id||'/'||owner_kind||'/'||generation||'/'||updated_at_ms FROM "
                   "project_control"),
            "ai_owned/run-a/run/1/1000");
  EXPECT_EQ(f.count("SELECT generation FROM project_control_grants WHERE owner_id='run-a'"), 1);

  clock.set(2000);
  EXPECT_EQ(ok(claim(f.conn, "p1", "run-a", "job")), p);
  EXPECT_EQ(f.text("SELECT owner_kind||'/'||updated_at_ms FROM project_control"), "run/1000");
}

TEST(ProjectControlClaim, ReleasedOwnerCannotClaimAgainButAFreshRunCan) {
  ControlFixture f;
  ok(claim(f.conn, "p1", "run-a", "run"));
  ASSERT_TRUE(release(f.conn, "p1", "run-a").has_value());
  auto c = ok(get(f.conn, "p1"));
  EXPECT_EQ(c.state, ControlState::Available);
  EXPECT_EQ(c.generation, 2);
  EXPECT_EQ(refusal(claim(f.conn, "p1", "run-a", "run").error()), messages::kExpiredGrant);
  EXPECT_EQ(ok(claim(f.conn, "p1", "run-b", "run")).generation, 3);
}

TEST(ProjectControlClaim, JobTakesOverAnIdleRunAndTheRunsPermitGoesStale) {
  ControlFixture f;
  auto run_permit = ok(claim(f.conn, "p1", "run-a", "run"));
  test::add_ai_job(f, "job-1", "p1", "queued");
  auto job_permit = ok(claim(f.conn, "p1", "job-1", "job"));
  EXPECT_EQ(job_permit.generation, 2);
  EXPECT_EQ(refusal(permit(f.conn, "p1", "run-a").error()), messages::kExpiredPermit);
  EXPECT_EQ(refusal(check(f.conn, "p1", run_permit).error()), messages::kExpiredPermit);
  EXPECT_TRUE(check(f.conn, "p1", job_permit).has_value());
}

TEST(ProjectControlClaim, RefusalsOfClaim) {
  ControlFixture f;
  // Held by a job: every other owner is refused, the user too.
  test::add_ai_job(f, "job-1", "p1", "queued");
  ok(claim(f.conn, "p1", "job-1", "job"));
  EXPECT_EQ(refusal(claim(f.conn, "p1", "run-b", "run").error()), messages::kAnotherAiBusy);
  EXPECT_EQ(refusal(check(f.conn, "p1", std::nullopt).error()), messages::kAiControlled);

  // Held by a run with a running operation.
  ok(claim(f.conn, "p2", "run-a", "run"));
  test::add_operation(f, "run-a", "running");
  EXPECT_EQ(refusal(claim(f.conn, "p2", "run-b", "run").error()), messages::kRunOperationBusy);

  // Another job of the project queued; a paused render; a running recovery operation.
  test::add_ai_job(f, "job-other", "p3", "queued");
  EXPECT_EQ(refusal(claim(f.conn, "p3", "job-mine", "job").error()), messages::kPendingWork);
  test::add_render(f, "r1", "p4", "paused");
  EXPECT_EQ(refusal(claim(f.conn, "p4", "run-z", "run").error()), messages::kPendingWork);
  f.exec("INSERT INTO recovery_operations (operation_id, project_id, kind, state, created_at_ms, updated_at_ms) "
         "VALUES ('op', 'p5', 'voice', 'running', 1, 1)");
  EXPECT_EQ(refusal(claim(f.conn, "p5", "run-z", "run").error()), messages::kPendingWork);

  // A failed claim in its own transaction leaves no row behind.
  EXPECT_EQ(f.count("SELECT count(*) FROM project_control WHERE project_id IN ('p3','p4','p5')"), 0);
}

TEST(ProjectControlClaim, OwnQueuedJobAndInterruptedRendersDoNotBlock) {
  ControlFixture f;
  test::add_ai_job(f, "job-1", "p1", "queued");
  test::add_render(f, "r1", "p1", "interrupted");
  EXPECT_TRUE(claim(f.conn, "p1", "job-1", "job").has_value());
}

TEST(ProjectControlClaim, ActiveWorkerBlocksClaim) {
  ControlFixture f;
  test::add_render(f, "r-done", "p1", "completed");
  queue::ActiveWorker worker("r-done");
  EXPECT_EQ(refusal(claim(f.conn, "p1", "run-a", "run").error()), messages::kPendingWork);
  worker.release();
  EXPECT_TRUE(claim(f.conn, "p1", "run-a", "run").has_value());

  test::add_ai_job(f, "job-x", "p2", "done");
  set_ai_worker_probe([](const std::string& id) { return id == "job-x"; });
  EXPECT_TRUE(ok(workers_active(f.conn, "p2")));
  set_ai_worker_probe(nullptr);
  EXPECT_FALSE(ok(workers_active(f.conn, "p2")));
}

TEST(ProjectControlClaim, PermitCheckAndRelease) {
  ControlFixture f;
  EXPECT_EQ(refusal(release(f.conn, "p1", "never").error()), messages::kRequired);
  EXPECT_EQ(refusal(permit(f.conn, "p1", "never").error()), messages::kRequired);
  auto p = ok(claim(f.conn, "p1", "run-a", "run"));
  EXPECT_EQ(ok(permit(f.conn, "p1", "run-a")), p);
  // A permit for P used against Q.
  EXPECT_EQ(refusal(check(f.conn, "q", p).error()), messages::kExpiredPermit);

  // The user passes on an available project and while the holding run is idle.
  EXPECT_TRUE(check_current(f.conn, "other").has_value());
  EXPECT_TRUE(check_current(f.conn, "p1").has_value());
  {
    auto scope = enter(p);
    EXPECT_TRUE(check_current(f.conn, "p1").has_value());
    EXPECT_EQ(refusal(check_current(f.conn, "other").error()), messages::kExpiredPermit);
  }
  EXPECT_FALSE(actor());
}

TEST(ProjectControlClaim, ReleaseAllOwnedBy) {
  ControlFixture f;
  ok(claim(f.conn, "p1", "run-a", "run"));
  ok(claim(f.conn, "p2", "run-a", "run"));
  ok(claim(f.conn, "p3", "run-b", "run"));
  auto released = ok(release_all_owned_by(f.conn, "run-a"));
  EXPECT_EQ(released, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(f.count("SELECT count(*) FROM project_control WHERE state='ai_owned'"), 1);
}

TEST(ProjectControlClaim, ClaimInsideCallersTransactionUsesIt) {
  ControlFixture f;
  f.exec("BEGIN");
  ok(claim(f.conn, "p1", "run-a", "run"));
  f.exec("ROLLBACK");
  EXPECT_EQ(f.count("SELECT count(*) FROM project_control"), 0);
  EXPECT_EQ(f.count("SELECT count(*) FROM project_control_grants"), 0);
}

TEST(ProjectControlPermit, EnterNestsAndIsPerThread) {
  Permit a{"p", "a", 1}, b{"p", "b", 2};
  auto outer = enter(a);
  {
    auto inner = enter(b);
    EXPECT_EQ(actor(), b);
    std::optional<Permit> seen = a;
    std::thread([&] { seen = actor(); }).join();
    EXPECT_FALSE(seen);
  }
  EXPECT_EQ(actor(), a);
}

}  // namespace
}  // namespace tovra::project_control

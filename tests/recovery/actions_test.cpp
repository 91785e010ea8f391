#include "recovery/actions.hpp"

#include <gtest/gtest.h>

#include "../project_control/helpers.hpp"
#include "project_control/claim.hpp"
#include "project_control/messages.hpp"
#include "recovery_rows.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::recovery {
namespace {

struct ActionFixture {
  test::ControlFixture f;
  db::ControlDb control{std::move(f.conn)};
  int ai_wakes = 0;
  int queue_wakes = 0;
  std::vector<std::string> cancelled;
  ActionHost host{
      control,
      [this] { ++ai_wakes; },
      [this] { ++queue_wakes; },
      [this](const std::string& id) -> Result<void> {
        cancelled.push_back(id);
        return control.read([&](db::Connection& c) -> Result<void> {  // the real cancel takes the lock itself
          TRY(c.execute("UPDATE render_queue SET state='canceled', cancel_requested=1 WHERE job_id=?1", id));
          return {};
        });
      },
      JobSpecs{[](const nlohmann::json& params) -> std::expected<nlohmann::json, std::string> {
                 if (!params.is_object() || !params.contains("kind")) return std::unexpected("missing field `kind`");
                 return params;
               },
               [](const std::string& id, const nlohmann::json& spec) {
                 return "prompt " + spec["kind"].get<std::string>() + " for " + id;
               }},
  };

  void interrupted_operation(const std::string& id) {
    control.read([&](db::Connection& c) {
      test::operation(c, id, "p1", std::nullopt, "voice", "interrupted", "APP_RESTARTED", std::nullopt, 1);
    });
  }

  void exec(const std::string& sql) {
    control.read([&](db::Connection& c) {
      ASSERT_TRUE(c.exec(sql).has_value()) << sql;
    });
  }
  int64_t count(const std::string& sql) {
    return control.read([&](db::Connection& c) {
      return ok(c.query_row(sql, [](db::Statement& s) { return s.int64(0); }));
    });
  }
  std::string text(const std::string& sql) {
    return control.read([&](db::Connection& c) {
      return ok(c.query_row(sql, [](db::Statement& s) { return s.text(0); }));
    });
  }
};

TEST(RecoveryActions, UnknownActionsAreRefusedExactly) {
  ActionFixture x;
  for (const char* action : {"Resume", "retry", "", "resume "})
    EXPECT_EQ(recovery_action(x.host, "id", action).error(),
              AppError::invalid("recovery action must be resume, fix, later, dismiss or cancel"))
        << action;
}

TEST(RecoveryActions, LaterDefersAndAnswersTheListedTaskTwice) {
  ActionFixture x;
  x.exec("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, state, created_at_ms, "
         "updated_at_ms) VALUES ('q1','p1','c1','/x','interrupted',1,1)");
  for (int i = 0; i < 2; ++i) {
    auto t = ok(recovery_action(x.host, "q1", "later"));
    EXPECT_EQ(t.id, "q1");
    EXPECT_TRUE(t.deferred);
    EXPECT_EQ(t.state, "recoverable");
  }
  EXPECT_EQ(recovery_action(x.host, "nothing", "later").error(), AppError::not_found("nothing"));
}

TEST(RecoveryActions, DismissAnswersDismissedAndTheTaskIsGone) {
  ActionFixture x;
  x.interrupted_operation("op1");
  auto t = ok(recovery_action(x.host, "op1", "dismiss"));
  EXPECT_EQ(t.source, "dismissed");
  EXPECT_EQ(t.state, "dismissed");
  EXPECT_EQ(t.project_id, "");
  EXPECT_EQ(t.kind, "");
  EXPECT_TRUE(t.deferred);
  EXPECT_EQ(t.created_at_ms, 0);
  EXPECT_EQ(recovery_action(x.host, "op1", "fix").error(), AppError::not_found("op1"));
  EXPECT_EQ(recovery_action(x.host, "nothing", "dismiss").error(), AppError::not_found("nothing"));
}

TEST(RecoveryActions, FixAnswersTheListedTaskUnchanged) {
  ActionFixture x;
  x.interrupted_operation("op1");
  auto t = ok(recovery_action(x.host, "op1", "fix"));
  EXPECT_EQ(t.state, "needs_user_action");
  auto resumed = ok(recovery_action(x.host, "op1", "resume"));  // an operation: nothing to requeue
  EXPECT_EQ(resumed.state, "needs_user_action");
  EXPECT_EQ(x.count("SELECT updated_at_ms FROM recovery_operations"), 1);
}

TEST(RecoveryActions, CancelOnlyInterruptedQueueJobs) {
  ActionFixture x;
  x.exec("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, state, created_at_ms, "
         "updated_at_ms) VALUES ('q1','p1','c1','/x','interrupted',1,1), ('q2','p1','c2','/x','running',1,1)");
  x.exec("INSERT INTO ai_jobs (job_id, project_id, kind, state, prompt, created_at_ms, updated_at_ms) VALUES "
         "('ai1','p1','gen_storyboard','failed','',1,1)");
  EXPECT_EQ(recovery_action(x.host, "ai1", "cancel").error(), AppError::not_found("job ai1"));
  EXPECT_EQ(recovery_action(x.host, "q2", "cancel").error(),
            AppError::invalid("only an interrupted job can be cancelled here (this one is running)"));
  auto t = ok(recovery_action(x.host, "q1", "cancel"));
  EXPECT_EQ(t.source, "dismissed");
  EXPECT_EQ(x.cancelled, (std::vector<std::string>{"q1"}));
  EXPECT_EQ(x.text("SELECT state FROM render_queue WHERE job_id='q1'"), "canceled");
}

TEST(RecoveryActions, ResumeAnAiJobTwiceCreatesOneJob) {
  ActionFixture x;
  {
    x.control.read([&](db::Connection& c) {
      test::restarted_ai_job(c, "ai-old", "p1", "c1");
    });
  }
  auto first = ok(recovery_action(x.host, "ai-old", "resume"));
  EXPECT_NE(first.id, "ai-old");
  EXPECT_EQ(first.operation_id, first.id);
  EXPECT_EQ(first.state, "queued");
  EXPECT_FALSE(first.reason_code);
  EXPECT_FALSE(first.deferred);
  EXPECT_EQ(x.ai_wakes, 1);
  EXPECT_EQ(x.text("SELECT error_code||'/'||recovery_deferred FROM ai_jobs WHERE job_id='ai-old'"),
            "RECOVERY_RETRIED/1");
  EXPECT_EQ(x.text("SELECT state||'/'||adapter||'/'||prompt||'/'||timeout_ms||'/'||clip_id FROM ai_jobs WHERE job_id='" +
                   first.id + "'"),
            "queued/codex/prompt gen_storyboard for " + first.id + "/1000/c1");

  auto second = ok(recovery_action(x.host, "ai-old", "resume"));
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(x.count("SELECT count(*) FROM ai_jobs"), 2);
}

TEST(RecoveryActions, ResumeAiRefusals) {
  ActionFixture x;
  {
    x.control.read([&](db::Connection& c) {
      test::restarted_ai_job(c, "ai-done", "p1", "c1", "gen_storyboard", "OTHER");
      test::restarted_ai_job(c, "ai-bad", "p1", "c2", "gen_storyboard", "APP_RESTARTED", "[1,2]");
    });
  }
  EXPECT_EQ(recovery_action(x.host, "ai-done", "resume").error(), AppError::invalid("AI job is not interrupted"));
  EXPECT_EQ(recovery_action(x.host, "ai-bad", "resume").error(),
            AppError::invalid("cannot recover AI job input: missing field `kind`"));
  EXPECT_EQ(x.count("SELECT count(*) FROM ai_jobs"), 2);
}

TEST(RecoveryActions, ResumeQueueJobs) {
  ActionFixture x;
  x.exec("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, state, stage, error_code, "
         "recovery_deferred, cancel_requested, created_at_ms, updated_at_ms) VALUES "
         "('q1','p1','c1','/x','interrupted','encoding','APP_RESTARTED',1,0,1,1),"
         "('q-cancel','p1','c2','/x','interrupted','encoding','APP_RESTARTED',0,1,1,1),"
         "('q-run','p1','c3','/x','running',NULL,NULL,0,0,1,1)");
  auto t = ok(recovery_action(x.host, "q1", "resume"));
  EXPECT_EQ(t.state, "queued");
  EXPECT_FALSE(t.last_stage);
  EXPECT_FALSE(t.reason_code);
  EXPECT_EQ(x.queue_wakes, 1);
  EXPECT_EQ(x.text("SELECT state||'/'||coalesce(stage,'-')||'/'||recovery_deferred FROM render_queue WHERE "
                   "job_id='q1'"),
            "queued/-/0");

  auto kept = ok(recovery_action(x.host, "q-cancel", "resume"));  // cancel requested: not requeued
  EXPECT_EQ(kept.state, "recoverable");
  EXPECT_EQ(x.text("SELECT state FROM render_queue WHERE job_id='q-cancel'"), "interrupted");
  EXPECT_EQ(ok(recovery_action(x.host, "q-run", "resume")).state, "running");
  EXPECT_EQ(recovery_action(x.host, "unknown", "resume").error(), AppError::not_found("unknown"));
  EXPECT_EQ(x.queue_wakes, 1);
}

TEST(RecoveryActions, ResumeAndCancelRespectProjectControlEvenWhenTheTaskIsNotListed) {
  ActionFixture x;
  x.exec("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, state, recovery_dismissed, "
         "created_at_ms, updated_at_ms) VALUES ('q-dismissed','p1','c1','/x','interrupted',1,1,1)");
  x.exec("INSERT INTO ai_jobs (job_id, project_id, kind, state, prompt, created_at_ms, updated_at_ms) VALUES "
         "('job-holder','p1','gen_concepts','queued','',1,1)");
  {
    x.control.read([&](db::Connection& c) {
      ok(project_control::claim(c, "p1", "job-holder", "job"));
    });
  }
  auto refused = AppError::invalid(project_control::messages::kAiControlled);
  EXPECT_EQ(recovery_action(x.host, "q-dismissed", "resume").error(), refused);
  EXPECT_EQ(recovery_action(x.host, "q-dismissed", "cancel").error(), refused);
  EXPECT_EQ(x.text("SELECT state FROM render_queue WHERE job_id='q-dismissed'"), "interrupted");

  // Once the project is free the unlisted job is requeued.
  x.exec("UPDATE ai_jobs SET state='done'");
  {
    x.control.read([&](db::Connection& c) {
      ok(project_control::release(c, "p1", "job-holder"));
    });
  }
  EXPECT_EQ(ok(recovery_action(x.host, "q-dismissed", "resume")).state, "queued");
}

}  // namespace
}  // namespace tovra::recovery

// Durable operations end to end: recorded, run on their own thread through
// scripted tool bodies, waiting on a real render queue, cancelled and ordered.
#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

#include "mcp/workflow/cancel.hpp"
#include "mcp/workflow/status.hpp"
#include "mcp/workflow/submit.hpp"
#include "workflow_fixture.hpp"

namespace tovra::mcp::workflow::test {
namespace {

using tovra::test::IsErr;

class WorkerTest : public WorkflowTest {
 protected:
  void TearDown() override {
    stop_queue();
    for (const auto& t : tools) register_body(t, {});
    set_thread_starter({});
    WorkflowTest::TearDown();
  }
  void body(const std::string& tool, Body b) {
    tools.push_back(tool);
    register_body(tool, std::move(b));
  }
  J args(const std::string& run_id, const std::string& key, J extra = J::object()) {
    extra["run_id"] = run_id;
    extra["idempotency_key"] = key;
    return extra;
  }
  std::string submit(const std::string& tool, J a) { return ok(submit_as(host, tool, std::move(a)))["id"]; }
  std::vector<std::string> activity_of(const std::string& run_id) {
    return control->read([&](db::Connection& c) {
      return ok(c.query_all("SELECT json_extract(data,'$.operation') || ':' || json_extract(data,'$.status') FROM "
                            "workflow_activity WHERE json_extract(data,'$.runId')=?1 ORDER BY sequence",
                            [](db::Statement& s) { return s.text(0); }, run_id));
    });
  }
  void start_queue() {
    queue_thread = std::thread([this] {
      while (!queue_stop) {
        (void)engine->pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  void stop_queue() {
    queue_stop = true;
    if (queue_thread.joinable()) queue_thread.join();
  }

  std::vector<std::string> tools;
  std::thread queue_thread;
  std::atomic<bool> queue_stop{false};
};

TEST_F(WorkerTest, ASucceededOperationIsRecordedOnceAndLogsItsStartAndEnd) {
  add_run("r1");
  std::atomic<int> calls{0};
  body("probe", [&](const Host&, const J& a) -> Result<J> {
    ++calls;
    EXPECT_TRUE(a.contains("_operation_id"));
    return js(R"({"done":true})");
  });
  const auto id = submit("probe", args("r1", "k1"));
  J op = ended(id);
  EXPECT_EQ(op["status"], "succeeded");
  EXPECT_EQ(op["output"], js(R"({"done":true})"));
  EXPECT_TRUE(op["error"].is_null());
  EXPECT_TRUE(op["retryOf"].is_null());
  EXPECT_TRUE(json::is_integer(op["lastProgressAt"]));
  EXPECT_FALSE(op.contains("retryable"));
  // The same key in the same run is the same operation; in another run a new one.
  EXPECT_EQ(submit("probe", args("r1", "k1")), id);
  add_run("r2");
  const auto other = submit("probe", args("r2", "k1"));
  EXPECT_NE(other, id);
  ended(other);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(activity_of("r1"), (std::vector<std::string>{"probe:running", "probe:succeeded"}));
  EXPECT_FALSE(sink->named(events::kWorkflowChanged).empty());
}

TEST_F(WorkerTest, AnOperationOfACancelledRunNeverRunsItsBody) {
  // Submission itself refuses work on a run being cancelled; the worker's own
  // check covers a cancel that lands between the record and the thread.
  add_run("r1");
  std::atomic<bool> ran{false};
  body("probe", [&](const Host&, const J&) -> Result<J> {
    ran = true;
    return J::object();
  });
  std::function<void()> held;
  set_thread_starter([&](std::function<void()> f) { held = std::move(f); });
  const auto id = submit("probe", args("r1", "k"));
  c_exec("UPDATE workflow_runs SET data=json_set(data,'$.cancelRequested',json('true')) WHERE id='r1'");
  ASSERT_TRUE(held);
  std::thread(held).join();
  J op = ended(id);
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(op["status"], "cancelled");
  EXPECT_EQ(op["error"], "WORKFLOW_CANCELLED");
  EXPECT_EQ(activity_of("r1"), (std::vector<std::string>{"probe:running", "probe:cancelled"}));
}

// Mend: an exception thrown by a body fails the operation instead of leaving it running.
TEST_F(WorkerTest, AThrowingBodyFailsItsOperation) {
  add_run("r1");
  body("probe", [](const Host&, const J&) -> Result<J> { throw std::runtime_error("kaboom"); });
  J op = ended(submit("probe", args("r1", "k")));
  EXPECT_EQ(op["status"], "failed");
  EXPECT_NE(op["error"].get<std::string>().find("WORKFLOW_INTERNAL: probe stopped unexpectedly (kaboom)"),
            std::string::npos);
}

// Mend: a thread the system refuses fails the operation at once.
TEST_F(WorkerTest, AThreadThatCannotStartFailsTheOperationAtOnce) {
  add_run("r1");
  body("probe", [](const Host&, const J&) -> Result<J> { return J::object(); });
  set_thread_starter([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  J reply = ok(submit_as(host, "probe", args("r1", "k")));
  J op = stored_op(reply["id"]);
  EXPECT_EQ(op["status"], "failed");
  EXPECT_EQ(op["error"].get<std::string>().rfind("WORKFLOW_THREAD_FAILED: Tovra could not start a thread for probe", 0),
            0u);
  EXPECT_EQ(activity_of("r1").back(), "probe:failed");
}

TEST_F(WorkerTest, AStallStampedWhileTheBodyRunsEndsStalledAndRetryable) {
  add_run("r1");
  body("probe", [](const Host& h, const J& a) -> Result<J> {
    const std::string op = a["_operation_id"];
    while (!operation_cancelled(h, "r1", op)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return fail(AppError::other("WORKFLOW_CANCELLED"));
  });
  const auto id = submit("probe", args("r1", "k"));
  while (stored_op(id).value("status", "") != "running") std::this_thread::sleep_for(std::chrono::milliseconds(5));
  J read = ok(poll_operation_at(host, "r1", id, now() + kStallMs + 1));
  EXPECT_EQ(read["status"], "stalled");
  J op = ended(id);
  EXPECT_EQ(op["status"], "stalled");
  EXPECT_EQ(op["retryable"], true);
  EXPECT_TRUE(json::is_integer(op["stalledAt"]));
  EXPECT_EQ(op["cancelRequested"], true);
}

TEST_F(WorkerTest, CanceledCodesBecomeWorkflowCancelledOnlyWhenAskedToStop) {
  add_run("r1");
  body("probe", [](const Host&, const J&) -> Result<J> { return fail(AppError::invalid("CUTOUT_CANCELED: stop")); });
  J plain = ended(submit("probe", args("r1", "a")));
  EXPECT_EQ(plain["status"], "failed");
  EXPECT_EQ(plain["error"], "invalid: CUTOUT_CANCELED: stop");

  // The cancel is asked once the body runs: asked earlier, the body never runs.
  static std::atomic<bool> in_body{false};
  body("slow", [](const Host& h, const J& a) -> Result<J> {
    in_body = true;
    while (!operation_cancelled(h, "r1", a["_operation_id"])) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return fail(AppError::invalid("CUTOUT_CANCELED: stop"));
  });
  const auto id = submit("slow", args("r1", "b"));
  while (!in_body) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ok(cancel_operation(host, "r1", id));
  J stopped = ended(id);
  EXPECT_EQ(stopped["status"], "cancelled");
  EXPECT_EQ(stopped["error"], "WORKFLOW_CANCELLED: invalid: CUTOUT_CANCELED: stop");
}

TEST_F(WorkerTest, CancelRunLeavesItsOutcomeOnTheRun) {
  add_run("r1");
  body("cancel_run", [](const Host&, const J&) -> Result<J> { return fail(AppError::other("could not stop")); });
  ended(submit("cancel_run", args("r1", "c1")));
  J run = stored_run("r1");
  EXPECT_EQ(run["cancellationError"], "could not stop");
  EXPECT_EQ(run["cancelRequested"], true);
  body("cancel_run", [](const Host&, const J&) -> Result<J> { return js(R"({"cancelled":true})"); });
  ended(submit("cancel_run", args("r1", "c2")));
  EXPECT_TRUE(stored_run("r1")["cancellationError"].is_null());
}

// The wait for render jobs against the real queue engine; the scripted executor
// reports progress and writes a small real MP4.
TEST_F(WorkerTest, ARenderOperationWaitsForItsJobAndListsTheFile) {
  add_run("r1", J{{"projectId", pid}});
  claim("r1");
  const auto c = clip();
  std::atomic<bool> release{false};
  exec->script = [&](const std::string&, const queue::ProgressReporter& report,
                     const queue::CancelCheck&) -> Result<queue::JobOutcome> {
    report(2500, "encode");
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return queue::JobOutcome::completed(lavfi_file("exports/out.mp4"));
  };
  body("enqueue_render", [&](const Host&, const J& a) -> Result<J> {
    return J{{"job_id", enqueue(a["clip_id"])}, {"note", kQueuedNote}, {"warnings", nullptr}};
  });
  start_queue();
  const auto id = submit("enqueue_render", args("r1", "k", J{{"project_id", pid}, {"clip_id", c}}));
  ASSERT_TRUE(queue::test::eventually([&] { return stored_run("r1").value("progressBp", J()) == 2500; }));
  EXPECT_EQ(stored_run("r1")["progressPercent"], 25);
  release = true;
  J op = ended(id);
  ASSERT_EQ(op["status"], "succeeded") << json::compact(op);
  EXPECT_EQ(op["output"]["status"], "succeeded");
  EXPECT_EQ(op["output"]["jobs"][0]["state"], "completed");
  EXPECT_EQ(op["output"]["artifacts"], J::array({(footage / "exports/out.mp4").string()}));
  EXPECT_FALSE(op["output"].contains("note"));  // the queued note stays out
  EXPECT_FALSE(op["output"].contains("warnings"));
  EXPECT_EQ(op["output"]["project_revision"], project_revision());
}

TEST_F(WorkerTest, CancellingARenderOperationStopsItsRunningJob) {
  add_run("r1", J{{"projectId", pid}});
  claim("r1");
  const auto c = clip();
  exec->script = [&](const std::string&, const queue::ProgressReporter& report,
                     const queue::CancelCheck& canceled) -> Result<queue::JobOutcome> {
    report(1000, "encode");
    while (!canceled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return queue::JobOutcome::canceled();
  };
  std::string job;
  body("enqueue_render", [&](const Host&, const J& a) -> Result<J> {
    job = enqueue(a["clip_id"]);
    return J{{"job_id", job}};
  });
  start_queue();
  const auto id = submit("enqueue_render", args("r1", "k", J{{"project_id", pid}, {"clip_id", c}}));
  ASSERT_TRUE(queue::test::eventually([&] { return !job.empty() && q_text(job, "state") == "running"; }));
  ok(cancel_operation(host, "r1", id));
  J op = ended(id);
  EXPECT_EQ(op["status"], "cancelled");
  EXPECT_EQ(op["error"], "WORKFLOW_CANCELLED");
  EXPECT_EQ(q_text(job, "state"), "canceled");
}

TEST_F(WorkerTest, ARunStoppedWithItsQueueJobsKeptLeavesThemRunning) {
  add_run("r1", J{{"projectId", pid}});
  claim("r1");
  const auto c = clip();
  std::string job;
  body("enqueue_render", [&](const Host&, const J& a) -> Result<J> {
    job = enqueue(a["clip_id"]);
    return J{{"job_id", job}};
  });
  const auto id = submit("enqueue_render", args("r1", "k", J{{"project_id", pid}, {"clip_id", c}}));
  ASSERT_TRUE(queue::test::eventually([&] { return stored_op(id).contains("output") && !stored_op(id)["output"].is_null(); }));
  c_exec("UPDATE workflow_runs SET data=json_set(data,'$.cancelRequested',json('true'),'$.keepQueueJobs',json('true'))");
  J op = ended(id);
  EXPECT_EQ(op["error"], "WORKFLOW_CANCELLED: the run stopped; queue job(s) " + job +
                             " keep running in Tovra's render queue (get_queue shows them)");
  EXPECT_EQ(q_text(job, "state"), "queued");
}

TEST_F(WorkerTest, AFailedJobFailsTheOperationWithItsMessage) {
  add_run("r1", J{{"projectId", pid}});
  claim("r1");
  const auto c = clip();
  std::string job;
  body("enqueue_render", [&](const Host&, const J& a) -> Result<J> {
    job = enqueue(a["clip_id"]);
    return J{{"job_id", job}};
  });
  const auto id = submit("enqueue_render", args("r1", "k", J{{"project_id", pid}, {"clip_id", c}}));
  ASSERT_TRUE(queue::test::eventually([&] { return !job.empty(); }));
  c_exec("UPDATE render_queue SET state='failed', error_message='ffmpeg exit status 1' WHERE job_id='" + job + "'");
  J op = ended(id);
  EXPECT_EQ(op["status"], "failed");
  EXPECT_EQ(op["error"], "ffmpeg exit status 1");
  EXPECT_EQ(op["output"], (J{{"job_id", job}}));  // the last output stored while it ran
}

TEST_F(WorkerTest, ExportsOfARunStartInTheOrderTheyWereRecorded) {
  add_run("r1");
  std::mutex mu;
  std::vector<std::string> started;
  std::atomic<bool> release{false};
  body("export_ratios", [&](const Host&, const J& a) -> Result<J> {
    {
      std::lock_guard g(mu);
      started.push_back(a["idempotency_key"]);
    }
    if (a["idempotency_key"] == "first")
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return J::object();
  });
  body("probe", [](const Host&, const J&) -> Result<J> { return J::object(); });
  const auto first = submit("export_ratios", args("r1", "first"));
  while (stored_op(first).value("status", "") != "running") std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto second = submit("export_ratios", args("r1", "second"));
  const auto other = submit("probe", args("r1", "not-an-export"));
  ended(other);  // a non-export never waits
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(stored_op(second)["status"], "queued");
  release = true;
  ended(first);
  ended(second);
  EXPECT_EQ(started, (std::vector<std::string>{"first", "second"}));
}

TEST_F(WorkerTest, APausedJobEndsTheWaitForRecovery) {
  add_run("r1", J{{"projectId", pid}});
  claim("r1");
  const auto c = clip();
  std::string job;
  body("enqueue_render", [&](const Host&, const J& a) -> Result<J> {
    job = enqueue(a["clip_id"]);
    return J{{"job_id", job}};
  });
  const auto id = submit("enqueue_render", args("r1", "k", J{{"project_id", pid}, {"clip_id", c}}));
  ASSERT_TRUE(queue::test::eventually([&] { return !job.empty(); }));
  c_exec("UPDATE render_queue SET state='paused' WHERE job_id='" + job + "'");
  J op = ended(id);
  EXPECT_EQ(op["status"], "failed");
  EXPECT_EQ(op["error"], "backend job paused/interrupted; retry after recovery");
}

TEST_F(WorkerTest, ANewProjectThatCannotBeTakenIsNotedAndTheOperationStillSucceeds) {
  add_run("r1");
  add_run("holder");
  claim("holder");
  ok(locked(*control, [&](const Locked& l) { return l.conn().execute(
      "INSERT INTO workflow_operations(id,run_id,request_key,request,data) VALUES ('busy','holder','b','{}',"
      "'{\"status\":\"running\"}')"); }));
  body("create_project", [&](const Host&, const J&) -> Result<J> {
    return J{{"project_id", pid}, {"opened_existing", true}};
  });
  J op = ended(submit("create_project", args("r1", "k")));
  EXPECT_EQ(op["status"], "succeeded");
  const std::string note = op["output"]["control_note"];
  EXPECT_EQ(note.rfind("this run could not take the project yet (", 0), 0u);
  EXPECT_EQ(note.substr(note.size() - 22), "); retry the next call");
  EXPECT_EQ(op["output"]["project_revision"], project_revision());
  EXPECT_TRUE(logged("new project control: "));
}

TEST_F(WorkerTest, SubmissionNeedsARunAndAKnownTool) {
  EXPECT_THAT(submit_as(host, "probe", J::object()), IsErr("INVALID", "missing 'run_id' (start_run returns it"));
  EXPECT_THAT(submit_as(host, "probe", args("nope", "k")), IsErr("NOT_FOUND", "run_id=nope"));
  add_run("r1");
  J op = ended(submit("no_such_tool", args("r1", "k")));
  EXPECT_EQ(op["status"], "failed");
  EXPECT_EQ(op["error"], "invalid: unknown workflow tool no_such_tool (tools/list names the tools)");
}

}  // namespace
}  // namespace tovra::mcp::workflow::test

// The chat's Stop reaches the runs its agent opened and every AI job of its project.
#include <gtest/gtest.h>

#include "mcp/workflow/chat_runs.hpp"
#include "mcp/workflow/chat_stop.hpp"
#include "workflow_fixture.hpp"

namespace tovra::mcp::workflow::test {
namespace {

class ChatStopTest : public WorkflowTest {
 protected:
  void TearDown() override {
    register_body("cancel_run", {});
    WorkflowTest::TearDown();
  }
  void ai_job(const std::string& id, const std::string& project, const std::string& state) {
    c_exec("INSERT INTO ai_jobs(job_id,project_id,kind,state,prompt,created_at_ms,updated_at_ms) VALUES ('" + id +
           "','" + project + "','gen_concepts','" + state + "','p',1,1)");
  }
  std::vector<std::string> cancel_keys(const std::string& run_id) {
    return control->read([&](db::Connection& c) {
      return ok(c.query_all("SELECT request_key FROM workflow_operations WHERE run_id=?1 AND "
                            "json_extract(data,'$.operation')='cancel_run' ORDER BY rowid",
                            [](db::Statement& s) { return s.text(0); }, run_id));
    });
  }
};

TEST_F(ChatStopTest, StopCancelsTheChatsOpenRunsAndTheProjectsAiJobs) {
  register_body("cancel_run", [](const Host&, const J&) -> Result<J> { return J::object(); });
  add_run("ended", js(R"({"chatId":"c1","endedAt":5,"status":"succeeded"})"));
  add_run("cancelled", js(R"({"chatId":"c1","status":"cancelled"})"));
  add_run("open", js(R"({"chatId":"c1"})"));
  add_run("other-chat", js(R"({"chatId":"c2"})"));
  ai_job("queued-job", pid, "queued");
  ai_job("running-job", pid, "running");
  ai_job("elsewhere", "other-project", "queued");

  ok(stop_chat_ai(host, "c1", pid));
  auto keys = cancel_keys("open");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].rfind("chat-stop-", 0), 0u);
  for (const char* r : {"ended", "cancelled", "other-chat"}) EXPECT_TRUE(cancel_keys(r).empty()) << r;
  J run = stored_run("open");
  EXPECT_EQ(run["cancelRequested"], true);
  EXPECT_EQ(run["keepQueueJobs"], true);

  EXPECT_EQ(c_int("SELECT state='canceled' AND cancel_requested=1 AND finished_at_ms>0 FROM ai_jobs WHERE "
                  "job_id='queued-job'"),
            1);
  EXPECT_EQ(c_int("SELECT state='running' AND cancel_requested=1 FROM ai_jobs WHERE job_id='running-job'"), 1);
  EXPECT_EQ(c_int("SELECT state='queued' FROM ai_jobs WHERE job_id='elsewhere'"), 1);
  EXPECT_EQ(c_int("SELECT cancel_requested FROM ai_jobs WHERE job_id='elsewhere'"), 0);
  auto changed = sink->named(events::kAiJobChanged);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(json::compact(changed[0]), R"({"jobId":"queued-job","state":"canceled"})");

  // A second press sends a new cancel_run with its own key; cancelled jobs are not listed again.
  ended(control->read([&](db::Connection& c) {
    return ok(c.query_row("SELECT id FROM workflow_operations WHERE run_id='open'",
                          [](db::Statement& s) { return s.text(0); }));
  }));
  ok(stop_chat_ai(host, "c1", pid));
  auto again = cancel_keys("open");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(again[0], again[1]);
  EXPECT_EQ(sink->named(events::kAiJobChanged).size(), 1u);
}

TEST_F(ChatStopTest, WithoutAProjectOnlyRunsStopAndNothingFoundStillAnnounces) {
  ai_job("queued-job", pid, "queued");
  c_exec("DROP TABLE workflow_runs");
  ok(stop_chat_ai(host, "c1", std::nullopt));
  EXPECT_EQ(c_int("SELECT cancel_requested FROM ai_jobs WHERE job_id='queued-job'"), 0);
  EXPECT_EQ(sink->named(events::kWorkflowChanged).size(), 1u);
}

TEST(WorkflowChatRuns, RunIsLive) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"status":"waiting_for_input"})", true},
      {R"({"status":"running","endedAt":5})", false},
      {R"({"status":"running","cancelRequested":"yes"})", true},
      {R"({"status":"running","cancelRequested":true})", false},
      {R"({"status":"succeeded"})", false},
      {R"({})", false}};
  for (auto [text, live] : cases) EXPECT_EQ(run_is_live(js(text)), live) << text;
}

TEST_F(ChatStopTest, ChatRunIdsAndTheAdoptionOfAPausedRun) {
  add_run("a", js(R"({"chatId":"c1","startedAt":1})"));
  add_run("b", js(R"({"chatId":"c1","startedAt":3})"));
  add_run("c", js(R"({"chatId":"c1","startedAt":2})"));
  auto ids_of = [&](const std::string& run) {
    return locked(*control, [&](const Locked& l) { return chat_run_ids(l, run); });
  };
  EXPECT_EQ(ids_of("a"), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(ids_of("ghost"), std::vector<std::string>{"ghost"});

  c_exec("INSERT INTO agent_tasks(id,chat_id,tier,provider_mode,budget,run_id,stop_reason,opened_at_ms,closed_at_ms) "
         "VALUES ('t-old','c1','standard','credits','{}','b','paused',1,5), "
         "('t-new','c1','standard','credits','{}',NULL,NULL,6,NULL)");
  auto adopt = [&](const std::string& run) {
    return ok(locked(*control, [&](const Locked& l) { return adopt_paused_run(l, "c1", "t-new", run); }));
  };
  EXPECT_FALSE(adopt("a"));  // not the latest task's run
  EXPECT_TRUE(adopt("b"));
  EXPECT_EQ(stored_run("b")["taskId"], "t-new");
  EXPECT_TRUE(adopt("b"));   // already bound to it
  EXPECT_FALSE(adopt("c"));  // the task has another run now
}

TEST_F(ChatStopTest, AClosedTasksOpenRunIsCancelledWithItsQueueJobsKept) {
  register_body("cancel_run", [](const Host&, const J&) -> Result<J> { return J::object(); });
  add_run("open", js(R"({"chatId":"c1"})"));
  add_run("gone", js(R"({"chatId":"c1","status":"cancelled"})"));
  end_task_run(host, "open");
  end_task_run(host, "gone");
  auto keys = cancel_keys("open");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].rfind("task-closed-", 0), 0u);
  EXPECT_TRUE(cancel_keys("gone").empty());
  EXPECT_EQ(stored_run("open")["keepQueueJobs"], true);
  ended(control->read([&](db::Connection& c) {
    return ok(c.query_row("SELECT id FROM workflow_operations WHERE run_id='open'",
                          [](db::Statement& s) { return s.text(0); }));
  }));
}

}  // namespace
}  // namespace tovra::mcp::workflow::test

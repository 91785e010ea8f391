// The workflow tools reached through tools/call: opening runs (idempotent per
// key, bound to a chat's folders), reading them, and cancelling a run as a
// durable operation.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "dispatch_fixture.hpp"
#include "mcp/workflow/submit.hpp"
#include "mcp/workflow/worker.hpp"

namespace tovra::test {
namespace {

namespace fs = std::filesystem;

// The value of a successful tool result (a failed call fails the test).
nlohmann::json value_of(const mcp::ToolOutcome& outcome) {
  auto r = result_of(outcome);
  EXPECT_FALSE(r.value("isError", false)) << text_of(outcome);
  EXPECT_TRUE(r.contains("structuredContent")) << r;
  return r.value("structuredContent", nlohmann::json(nullptr));
}

struct WorkflowTools : ::testing::Test {
  McpFixture f;
  fs::path footage = f.control_rows.dir.path() / "footage";
  void SetUp() override { fs::create_directories(footage / "sub"); }

  nlohmann::json start(const std::string& key, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json args = {{"allowed_roots", {footage.string()}}, {"approval_policy", "manual"}};
    if (!key.empty()) args["idempotency_key"] = key;
    for (auto& [k, v] : extra.items()) args[k] = v;
    return value_of(f.call("start_run", args));
  }
  int64_t runs() {
    return ok(f.control_rows.conn.query_row("SELECT count(*) FROM workflow_runs",
                                            [](db::Statement& s) { return s.int64(0); }));
  }
};

TEST_F(WorkflowTools, StartRunIsIdempotentPerKeyAndRefusesAChangedRequest) {
  auto first = start("k1");
  ASSERT_TRUE(first.contains("run_id"));
  EXPECT_EQ(first["status"], "running");
  EXPECT_EQ(first["stage"], "setup");
  EXPECT_EQ(first["allowedRoots"], nlohmann::json::array({fs::canonical(footage).string()}));
  // The same request (roots written differently) gives the same run back.
  nlohmann::json again_args = {{"allowed_roots", {footage.string() + "/", footage.string()}},
                               {"approval_policy", "manual"},
                               {"allow_external_import", true},
                               {"idempotency_key", "k1"}};
  EXPECT_EQ(value_of(f.call("start_run", again_args))["run_id"], first["run_id"]);
  EXPECT_EQ(runs(), 1);

  const auto changed = f.call("start_run", {{"allowed_roots", {footage.string()}},
                                            {"approval_policy", "manual"},
                                            {"model", "other"},
                                            {"idempotency_key", "k1"}});
  EXPECT_TRUE(is_error(changed));
  EXPECT_NE(text_of(changed).find("START_RUN_KEY_ALREADY_USED: idempotency_key \"k1\""), std::string::npos)
      << text_of(changed);
  EXPECT_NE(text_of(changed).find("What differs: model; details: "), std::string::npos) << text_of(changed);

  // A blank key is no key: a new run with a generated key.
  auto fresh = start("  ");
  EXPECT_NE(fresh["run_id"], first["run_id"]);
  EXPECT_EQ(fresh["idempotency_key"].get<std::string>().rfind("auto-", 0), 0u);
  EXPECT_EQ(runs(), 2);
}

TEST_F(WorkflowTools, StartRunRefusals) {
  struct Case {
    nlohmann::json args;
    std::string text;
  } cases[] = {
      {{{"allowed_roots", {footage.string()}}, {"approval_policy", "in_app"}}, "AGENT_ID_RESERVED: "},
      {{{"allowed_roots", {footage.string()}}, {"approval_policy", "manual"}, {"agent_id", "tovra"}},
       "AGENT_ID_RESERVED: "},
      {{{"approval_policy", "manual"}}, "allowed_roots required"},
      {{{"allowed_roots", {"/"}}, {"approval_policy", "manual"}}, "supply a specific footage directory"},
      {{{"allowed_roots", nlohmann::json::array()}, {"approval_policy", "manual"}},
       "at least one explicit root required"},
      {{{"allowed_roots", {footage.string()}}, {"approval_policy", "later"}}, "invalid approval_policy"},
      {{{"allowed_roots", {footage.string()}}, {"approval_policy", "manual"}, {"agent_id", "other"}},
       "agent_id must be claude or codex"},
      {{{"allowed_roots", {footage.string()}}, {"approval_policy", "manual"}, {"model", "  "}},
       "model must be a nonempty string up to 160 characters"},
  };
  for (const auto& c : cases) {
    const auto out = f.call("start_run", c.args);
    EXPECT_TRUE(is_error(out)) << c.args;
    EXPECT_NE(text_of(out).find(c.text), std::string::npos) << c.args << " -> " << text_of(out);
  }
  EXPECT_EQ(runs(), 0);
}

TEST_F(WorkflowTools, AMissingRootNamesTheNearestFolderAndItsLikeliestSubfolders) {
  for (const char* d : {"alpha", "Shoot day 2", "shoot day 1", ".hidden", "zeta"}) fs::create_directories(footage / d);
  const auto out = f.call("start_run", {{"allowed_roots", {(footage / "shoot").string()}},
                                        {"approval_policy", "manual"}});
  EXPECT_EQ(text_of(out),
            "error: invalid: PATH_NOT_FOUND: allowed_roots \"" + (footage / "shoot").string() +
                "\" does not exist on this machine. Send the folder path exactly as the user gave it — paths may "
                "contain spaces and Thai text, so do not cut at a space. Nearest existing folder: \"" +
                footage.string() + "\", which contains: [Shoot day 2, shoot day 1, alpha, sub, zeta].");
}

TEST_F(WorkflowTools, AChatRunTakesOnlyGrantedFolders) {
  auto session = chat_session("ch1");
  session.granted_folders = {footage};
  session.model = "m1";
  const fs::path outside = f.control_rows.dir.path() / "elsewhere";
  fs::create_directories(outside);

  const auto refused = f.call("start_run", {{"allowed_roots", {outside.string()}}}, session);
  EXPECT_TRUE(is_error(refused));
  EXPECT_NE(text_of(refused).find("ROOT_NOT_GRANTED: " + outside.string() + " was not given in this chat"),
            std::string::npos)
      << text_of(refused);
  EXPECT_EQ(runs(), 0);

  auto inside = value_of(f.call("start_run", {{"allowed_roots", {(footage / "sub").string()}}}, session));
  EXPECT_EQ(inside["approvalPolicy"], "in_app");
  EXPECT_EQ(inside["chatId"], "ch1");
  EXPECT_EQ(inside["agentId"], "tovra");

  auto omitted = value_of(f.call("start_run", nlohmann::json::object(), session));
  EXPECT_EQ(omitted["allowedRoots"], nlohmann::json::array({fs::canonical(footage).string()}));
  ASSERT_TRUE(omitted["roots"].is_array());
  EXPECT_NE(omitted["roots"][0].get<std::string>().find("allowed_roots omitted"), std::string::npos);

  auto bare = chat_session("ch2");
  const auto none = f.call("start_run", nlohmann::json::object(), bare);
  EXPECT_NE(text_of(none).find("ROOT_NOT_GRANTED: no folder was given in this chat yet."), std::string::npos);
}

TEST_F(WorkflowTools, CancelRunIsADurableOperationThatClosesTheRun) {
  const std::string run_id = start("k1")["run_id"];
  auto queued = value_of(f.call("cancel_run", {{"run_id", run_id}, {"idempotency_key", "c1"}}));
  ASSERT_TRUE(queued["operation_id"].is_string()) << queued;
  EXPECT_EQ(queued["operation_id"], queued["id"]);
  // The same key gives the same operation.
  EXPECT_EQ(value_of(f.call("cancel_run", {{"run_id", run_id}, {"idempotency_key", "c1"}}))["id"], queued["id"]);

  auto done = value_of(f.call(
      "get_operation", {{"run_id", run_id}, {"operation_id", queued["operation_id"]}, {"wait_ms", 20000}}));
  EXPECT_EQ(done["status"], "succeeded") << done;

  auto run = value_of(f.call("get_run", {{"run_id", run_id}}));
  EXPECT_EQ(run["status"], "cancelled");
  EXPECT_TRUE(run["endedAt"].is_number_integer()) << run;

  auto activity = value_of(f.call("list_activity", {{"run_id", run_id}}));
  EXPECT_TRUE(activity.is_object());

  const auto unknown = f.call("get_operation", {{"run_id", run_id}, {"operation_id", "nope"}});
  EXPECT_TRUE(is_error(unknown));
  const auto no_run = f.call("get_run", {{"run_id", "missing"}});
  EXPECT_NE(text_of(no_run).find("workflow run run_id=missing"), std::string::npos) << text_of(no_run);
}

// Submission of mutating work: one table of refusals and repeats, each case on
// a fresh run of its own.
TEST_F(WorkflowTools, SubmissionRefusalsAndRepeats) {
  mcp::workflow::register_body("touch_project", [](const mcp::workflow::Host&, const nlohmann::json&) {
    return Result<nlohmann::json>(nlohmann::json{{"done", true}});
  });
  const mcp::workflow::Host host{f.state.control, f.state.sink, {}};
  f.add_project("p-in");
  f.exec_project("p-in", "UPDATE projects SET footage_folder='" + (footage / "sub").string() + "'");
  f.add_project("p-out");
  f.exec_project("p-out", "UPDATE projects SET footage_folder='" + f.control_rows.dir.path().string() + "'");
  auto op_count = [&](const std::string& run) {
    return ok(f.control_rows.conn.query_row("SELECT count(*) FROM workflow_operations WHERE run_id=?1",
                                            [](db::Statement& s) { return s.int64(0); }, run));
  };
  auto run_field = [&](const std::string& run, const std::string& key) {
    return ok(f.control_rows.conn.query_row("SELECT coalesce(json_extract(data,'$.' || ?2),'') FROM workflow_runs "
                                            "WHERE id=?1",
                                            [](db::Statement& s) { return s.text(0); }, run, key));
  };
  auto submit = [&](const std::string& run, nlohmann::json args) {
    args["run_id"] = run;
    return mcp::workflow::submit_as(host, "touch_project", args);
  };
  int n = 0;
  auto fresh_run = [&] { return start("s" + std::to_string(++n))["run_id"].get<std::string>(); };

  {  // the same request under one key: its operation back, nothing new
    const auto run = fresh_run();
    auto first = ok(submit(run, {{"idempotency_key", "a"}, {"x", 1}}));
    auto again = ok(submit(run, {{"idempotency_key", "a"}, {"x", 1}}));
    EXPECT_EQ(again["id"], first["id"]);
    EXPECT_EQ(op_count(run), 1);
    EXPECT_THAT(submit(run, {{"idempotency_key", "a"}, {"x", 2}}),
                IsErr("INVALID", "idempotency key reused with different arguments"));
    EXPECT_EQ(op_count(run), 1);
  }
  struct Case {
    std::string what;
    std::string run_sql;  // applied to the fresh run ("?" is its id)
    nlohmann::json args;
    std::string refusal;
  };
  const std::string outside_text = "workflow run does not own this project: its folder is outside run ?'s "
                                   "allowed_roots; start_run with that folder, then open_project";
  const Case cases[] = {
      {"ended run", "UPDATE workflow_runs SET data=json_set(data,'$.endedAt',5) WHERE id='?'", {},
       "run is terminal; start a new run"},
      {"cancelled run", "UPDATE workflow_runs SET data=json_set(data,'$.status','cancelled') WHERE id='?'", {},
       "run is terminal; start a new run"},
      {"cancel pending", "UPDATE workflow_runs SET data=json_set(data,'$.cancelRequested',json('true')) WHERE id='?'",
       {}, "run cancellation is pending; no further mutations allowed"},
      {"project outside the roots", "", {{"project_id", "p-out"}}, outside_text},
      {"another project", "UPDATE workflow_runs SET data=json_set(data,'$.projectId','p-in') WHERE id='?'",
       {{"project_id", "p-out"}}, "start a separate run for a different project"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = fresh_run();
    auto with_id = [&](std::string t) {
      for (auto at = t.find('?'); at != std::string::npos; at = t.find('?', at + run.size())) t.replace(at, 1, run);
      return t;
    };
    if (!c.run_sql.empty()) ok(f.control_rows.conn.exec(with_id(c.run_sql)));
    EXPECT_THAT(submit(run, c.args), IsErr("INVALID", with_id(c.refusal)));
    EXPECT_EQ(op_count(run), 0);
  }
  {  // a project inside the roots is claimed and bound
    const auto run = fresh_run();
    ok(submit(run, {{"project_id", "p-in"}}));
    EXPECT_EQ(run_field(run, "projectId"), "p-in");
    EXPECT_EQ(op_count(run), 1);
    EXPECT_EQ(ok(f.control_rows.conn.query_row(
                  "SELECT count(*) FROM project_control_grants WHERE project_id='p-in' AND owner_id=?1",
                  [](db::Statement& s) { return s.int64(0); }, run)),
              1);
  }
  {  // the outside project left the run unbound
    const auto run = fresh_run();
    (void)submit(run, {{"project_id", "p-out"}});
    EXPECT_EQ(run_field(run, "projectId"), "");
  }
  // Let the started workers end before the fixture goes.
  for (int i = 0; i < 200; ++i) {
    const auto live = ok(f.control_rows.conn.query_row(
        "SELECT count(*) FROM workflow_operations WHERE json_extract(data,'$.status') IN ('queued','running')",
        [](db::Statement& s) { return s.int64(0); }));
    if (live == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  mcp::workflow::register_body("touch_project", {});
}

TEST_F(WorkflowTools, RetryOperationRunsAFailedStepAgainOnce) {
  mcp::workflow::register_body("flaky_step", [](const mcp::workflow::Host&, const nlohmann::json&) {
    return Result<nlohmann::json>(fail(AppError::other("disk full")));
  });
  const mcp::workflow::Host host{f.state.control, f.state.sink, {}};
  const std::string run_id = start("k1")["run_id"];
  const auto first = ok(mcp::workflow::submit_as(host, "flaky_step", {{"run_id", run_id}, {"idempotency_key", "f1"}}));
  const std::string old = first["id"];
  auto failed = value_of(f.call("get_operation", {{"run_id", run_id}, {"operation_id", old}, {"wait_ms", 20000}}));
  ASSERT_EQ(failed["status"], "failed") << failed;

  auto retried = value_of(f.call("retry_operation", {{"run_id", run_id}, {"operation_id", old}, {"idempotency_key", "f2"}}));
  ASSERT_TRUE(retried["operation_id"].is_string()) << retried;
  EXPECT_NE(retried["operation_id"], old);
  auto again = value_of(f.call("get_operation", {{"run_id", run_id},
                                                 {"operation_id", retried["operation_id"]},
                                                 {"wait_ms", 20000},
                                                 {"detail", true}}));
  EXPECT_EQ(again["retryOf"], old) << again;
  // The old operation's own key names the old request: refused as reused.
  const auto reused = f.call("retry_operation", {{"run_id", run_id}, {"operation_id", old}, {"idempotency_key", "f1"}});
  EXPECT_TRUE(is_error(reused)) << text_of(reused);
  mcp::workflow::register_body("flaky_step", {});
}

}  // namespace
}  // namespace tovra::test

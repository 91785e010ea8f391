// Run and operation records, the activity log and the views built from them.
#include <gtest/gtest.h>

#include <cstring>

#include "db/lock_order.hpp"
#include "db/workflow_tables.hpp"
#include "mcp/workflow/activity.hpp"
#include "mcp/workflow/views.hpp"
#include "workflow_fixture.hpp"

namespace tovra::mcp::workflow::test {
namespace {

using tovra::test::IsErr;

TEST(WorkflowRecords, TableBatchIsOneTextOfNineStatements) {
  const std::string batch = db::workflow_tables::kBatch;
  EXPECT_EQ(batch.size(), 1338u);
  size_t separators = 0;
  for (size_t p = batch.find(";\n "); p != std::string::npos; p = batch.find(";\n ", p + 1)) ++separators;
  EXPECT_EQ(separators, 8u);
}

TEST_F(WorkflowTest, RunOnADatabaseWithoutTheTablesMakesThemAndSaysNotFound) {
  control_exec(
      "DROP TABLE workflow_runs; DROP TABLE workflow_operations; DROP TABLE workflow_start_requests; DROP TABLE "
      "workflow_approvals; DROP TABLE workflow_approved_scenes; DROP TABLE workflow_storyboard_players; DROP TABLE "
      "workflow_storyboard_skips; DROP TABLE workflow_activity;");
  auto r = locked(*control, [](const Locked& l) { return run(l, "r-1"); });
  EXPECT_THAT(r, IsErr("NOT_FOUND",
                       "not found: workflow run run_id=r-1 (no such run on this machine; start_run returns a run_id, "
                       "get_run reads one)"));
  EXPECT_EQ(c_int("SELECT count(*) FROM sqlite_master WHERE name LIKE 'workflow_%' AND type='table'"), 8);
  EXPECT_EQ(c_int("SELECT count(*) FROM sqlite_master WHERE name='workflow_storyboard_skips_scope'"), 1);
  // Running it again changes nothing.
  ok(locked(*control, [](const Locked& l) { return ensure_tables(l); }));
}

TEST_F(WorkflowTest, UnreadableRunIsAJsonErrorNotNotFound) {
  // Only a record stored before the chat index existed can be unreadable.
  control_exec("DROP INDEX workflow_runs_chat; INSERT INTO workflow_runs(id,data) VALUES ('bad','{oops')");
  EXPECT_THAT(locked(*control, [](const Locked& l) { return run(l, "bad"); }), IsErr("JSON_ERROR", ""));
}

TEST_F(WorkflowTest, LookupsByRunChatAndOperationUseTheirIndexes) {
  auto plan = [&](const std::string& sql) {
    return control->read([&](db::Connection& c) {
      std::string out;
      for (auto& row : ok(c.query_all("EXPLAIN QUERY PLAN " + sql, [](db::Statement& s) { return s.text(3); })))
        out += row + "\n";
      return out;
    });
  };
  EXPECT_NE(plan("SELECT sequence,data FROM workflow_activity WHERE json_extract(data,'$.runId')='r' ORDER BY "
                 "sequence DESC LIMIT 30")
                .find("workflow_activity_run"),
            std::string::npos);
  EXPECT_NE(plan("SELECT id FROM workflow_runs WHERE json_extract(data,'$.chatId')='c'").find("workflow_runs_chat"),
            std::string::npos);
  EXPECT_NE(plan("SELECT id FROM workflow_operations WHERE json_extract(data,'$.operation')='export_mp4'")
                .find("workflow_operations_name"),
            std::string::npos);
}

TEST(WorkflowRecords, StageLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"finish_run", "export"},        {"start_analysis", "analysis"},
      {"check_contact_sheet", "analysis"}, {"select_concepts", "concepts"},
      {"review_storyboard", "storyboard"}, {"create_clip_revision", "storyboard"},
      {"enqueue_render", "render"},    {"import_external_clip", "render"},
      {"dub_separation", "audio"},     {"decide_subtitle_export_variation", "subtitles"},
      {"set_clip_audio", "audio"},     {"generate_voiceover", "audio"},
      {"export_mp4", "export"},        {"export_capcut", "export"},
      {"push_subtitle_cues", "subtitles"}, {"start_run", "setup"},
      {"push_storyboard", "setup"},    {"", "setup"}};
  for (auto [tool, label] : cases) EXPECT_STREQ(stage(tool), label) << tool;
}

TEST(WorkflowRecords, DigestIsOrderFreeAndKnown) {
  J a = J::object();
  a["b"] = 1;
  a["a"] = 2;
  EXPECT_EQ(digest(a), "d3626ac30a87e6f7");
  EXPECT_EQ(digest(js(R"({"a":2,"b":1})")), "d3626ac30a87e6f7");
  EXPECT_NE(digest(js(R"({"a":2.0,"b":1})")), "d3626ac30a87e6f7");
}

TEST(WorkflowRecords, JobIdsNamedByAnOutput) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"({"job_id":"a","jobs":[{"job_id":"b"}]})", {"a"}},
      {R"({"jobId":"a"})", {"a"}},
      {R"({"jobs":["a","b"]})", {}},
      {R"([{"jobId":"a"},{"other":1}])", {"a"}},
      {R"({"jobs":[{"job_id":"a"},{"jobId":"b"},{"job_id":"a"}]})", {"a", "b", "a"}},
      {R"({"job_id":5})", {}},
      {"null", {}}};
  for (const auto& [text, ids] : cases) EXPECT_EQ(output_job_ids(js(text)), ids) << text;
}

TEST_F(WorkflowTest, ActivityRulesOnTheRunHeadline) {
  add_run("r1", js(R"({"progressBp":4000,"projectId":"p9"})"));
  auto write = [&](const std::string& op, const std::string& st, std::optional<std::string> error = {},
                   std::optional<std::string> clip = {}) {
    ok(activity(host, {"r1", op, stage(op), st, std::nullopt, clip, error}));
  };
  write("enqueue_render", "failed", "boom", "c1");
  J run = stored_run("r1");
  EXPECT_EQ(run["status"], "running");
  EXPECT_EQ(run["error"], "boom");
  EXPECT_EQ(run["revision"], 1);
  EXPECT_EQ(run["projectId"], "p9");  // kept without a project id
  EXPECT_EQ(run["clipId"], "c1");
  EXPECT_TRUE(run["progressBp"].is_null());

  // The same step running again keeps the progress; a new stage resets it.
  c_exec("UPDATE workflow_runs SET data=json_set(data,'$.progressBp',5000)");
  write("enqueue_render", "running");
  EXPECT_EQ(stored_run("r1")["progressBp"], 5000);
  EXPECT_TRUE(stored_run("r1")["clipId"].is_null());
  EXPECT_TRUE(stored_run("r1")["error"].is_null());
  write("export_mp4", "running");
  EXPECT_TRUE(stored_run("r1")["progressBp"].is_null());

  write("export_mp4", "cancelled");
  EXPECT_EQ(stored_run("r1")["status"], "waiting_for_input");
  EXPECT_EQ(stored_run("r1")["revision"], 4);

  // A run being cancelled keeps its status while the rest still moves.
  c_exec("UPDATE workflow_runs SET data=json_set(data,'$.cancelRequested',json('true'))");
  write("finish_run", "succeeded");
  EXPECT_EQ(stored_run("r1")["status"], "waiting_for_input");
  EXPECT_EQ(stored_run("r1")["operation"], "finish_run");

  J entry = js(control->read([&](db::Connection& c) {
    return ok(c.query_row("SELECT data FROM workflow_activity ORDER BY sequence DESC LIMIT 1",
                          [](db::Statement& s) { return s.text(0); }));
  }));
  EXPECT_EQ(entry["runId"], "r1");
  EXPECT_EQ(entry["projectId"], "p9");
  EXPECT_EQ(entry["stage"], "export");
  EXPECT_EQ(entry["status"], "succeeded");
  EXPECT_TRUE(entry["error"].is_null());
  EXPECT_FALSE(sink->named(events::kWorkflowChanged).empty());

  EXPECT_THAT(activity(host, {"nope", "x", "setup", "running", {}, {}, {}}), IsErr("NOT_FOUND", "run_id=nope"));
}

TEST_F(WorkflowTest, RunActivityPagesTheNewest30) {
  add_run("r1");
  add_run("r2");
  auto page = ok(locked(*control, [](const Locked& l) { return run_activity(l, "r1"); }));
  EXPECT_EQ(page["sequence"], 0);
  EXPECT_TRUE(page["activity"].empty());
  EXPECT_FALSE(page.contains("more"));
  for (int i = 0; i < 30; ++i) ok(activity(host, {"r1", "enqueue_render", "render", "running", {}, {}, {}}));
  ok(activity(host, {"r2", "enqueue_render", "render", "running", {}, {}, {}}));
  page = ok(locked(*control, [](const Locked& l) { return run_activity(l, "r1"); }));
  EXPECT_EQ(page["activity"].size(), 30u);
  EXPECT_FALSE(page.contains("more"));
  ok(activity(host, {"r1", "export_mp4", "export", "succeeded", {}, {}, {}}));
  page = ok(locked(*control, [](const Locked& l) { return run_activity(l, "r1"); }));
  EXPECT_EQ(page["activity"].size(), 30u);
  EXPECT_EQ(page["more"],
            "1 older entries of this run are not shown (newest first); get_run lists every operation.");
  EXPECT_EQ(page["activity"][0]["operation"], "export_mp4");
  EXPECT_EQ(page["sequence"], page["activity"][0]["sequence"]);
  EXPECT_EQ(page["run"]["workIdle"], false);
}

TEST_F(WorkflowTest, WorkIdleNeedsTheLatestStepToHaveSucceeded) {
  add_run("r1", js(R"({"operation":"enqueue_render"})"));
  auto idle = [&] {
    const J run = stored_run("r1");
    return ok(locked(*control, [&](const Locked& l) { return observer_work_idle(l, run); }));
  };
  EXPECT_FALSE(idle());  // no operation yet
  add_op("r1", "enqueue_render", js(R"({"status":"succeeded"})"));
  EXPECT_TRUE(idle());
  add_op("r1", "export_mp4", js(R"({"status":"succeeded"})"));
  EXPECT_FALSE(idle());  // the newest names another tool than the run's step
  add_op("r1", "enqueue_render", js(R"({"status":"queued","stalledAt":5})"));
  EXPECT_FALSE(idle());  // stalled and not succeeded
  add_op("r1", "enqueue_render", js(R"({"status":"succeeded"})"));
  EXPECT_TRUE(idle());
  c_exec("UPDATE workflow_runs SET data=json_set(data,'$.cancelRequested',json('true'))");
  EXPECT_FALSE(idle());
}

TEST_F(WorkflowTest, SnapshotListsRunsActivityOldestFirstAndControls) {
  add_run("r1");
  for (int i = 0; i < 105; ++i) ok(activity(host, {"r1", "enqueue_render", "render", "running", {}, {}, {}}));
  auto snap = ok(locked(*control, [](const Locked& l) { return snapshot(l); }));
  ASSERT_EQ(snap["activity"].size(), 100u);
  EXPECT_LT(snap["activity"][0]["sequence"].get<int64_t>(), snap["activity"][99]["sequence"].get<int64_t>());
  EXPECT_EQ(snap["activity"][99]["sequence"], 105);
  ASSERT_EQ(snap["runs"].size(), 1u);
  EXPECT_EQ(snap["runs"][0]["workIdle"], false);
  EXPECT_TRUE(snap["controls"].is_array());
}

// Mend: the ownership events are read under the lock but sent after it is let go.
TEST_F(WorkflowTest, EmitSendsEveryEventWithTheControlDatabaseReleased) {
  struct CheckingSink final : events::Sink {
    std::vector<std::pair<std::string, int>> seen;
    void emit(std::string_view name, const events::Payload&) override {
      seen.emplace_back(std::string(name), db::lock_order::held_count(db::lock_order::Level::ControlDb));
    }
  };
  auto checking = std::make_shared<CheckingSink>();
  set_ownership_reader([](const Locked&) -> Result<std::vector<J>> { return std::vector<J>{js(R"({"chatId":"c"})")}; });
  emit(Host{control, checking, {}});
  set_ownership_reader({});
  ASSERT_EQ(checking->seen.size(), 2u);
  EXPECT_EQ(checking->seen[0], (std::pair<std::string, int>{"agent-chat://event", 0}));
  EXPECT_EQ(checking->seen[1], (std::pair<std::string, int>{"workflow://changed", 0}));
}

TEST_F(WorkflowTest, AFailingOwnershipReadStillAnnouncesTheSnapshot) {
  set_ownership_reader([](const Locked&) -> Result<std::vector<J>> { return fail(AppError::db("gone")); });
  emit(host);
  set_ownership_reader({});
  EXPECT_TRUE(sink->named(events::kAgentChatEvent).empty());
  EXPECT_EQ(sink->named(events::kWorkflowChanged).size(), 1u);
  EXPECT_TRUE(logged("chat ownership: database error: gone"));
}

TEST(WorkflowViews, GeneratorNotesShownWholeOnlyByTheFirstOperation) {
  const std::vector<std::string> lines{"GEN_LOUD: scene 2 is loud"};
  EXPECT_EQ(gen_notes_once("run-g", "c1", "op-1", lines), lines);
  EXPECT_EQ(gen_notes_once("run-g", "c1", "op-1", lines), lines);
  EXPECT_EQ(gen_notes_once("run-g", "c1", "op-2", lines),
            std::vector<std::string>{"GEN_LOUD (c1): same as operation op-1, unchanged"});
  EXPECT_EQ(gen_notes_once(std::nullopt, "c1", "op-2", lines), lines);
}

TEST(WorkflowViews, CompactOperationKeepsTheEssentialsAndPointsToDetail) {
  J full = js(R"({"id":"o","status":"running","output":{"x":1},"request":"big","lastProgressAt":5})");
  J small = compact_operation(full);
  EXPECT_EQ(small["id"], "o");
  EXPECT_EQ(small["output"], js(R"({"x":1})"));
  EXPECT_FALSE(small.contains("request"));
  EXPECT_TRUE(small.contains("detail_hint"));
}

}  // namespace
}  // namespace tovra::mcp::workflow::test

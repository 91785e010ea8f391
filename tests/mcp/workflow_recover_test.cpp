// Start-up recovery, retry and adoption, the clip fingerprint, delivered files
// and the window's cancel.
#include <gtest/gtest.h>

#include <fstream>

#include "ipc/registry.hpp"
#include "mcp/workflow/cancel.hpp"
#include "mcp/workflow/commands.hpp"
#include "mcp/workflow/delivery.hpp"
#include "mcp/workflow/listings.hpp"
#include "mcp/workflow/recover.hpp"
#include "mcp/workflow/submit.hpp"
#include "project_control/record.hpp"
#include "workflow_fixture.hpp"

namespace tovra::mcp::workflow::test {
namespace {

using tovra::test::IsErr;

class RecoverTest : public WorkflowTest {
 protected:
  void TearDown() override {
    for (const auto& t : tools) register_body(t, {});
    WorkflowTest::TearDown();
  }
  void body(const std::string& tool, Body b) {
    tools.push_back(tool);
    register_body(tool, std::move(b));
  }
  std::string completed_job(const std::string& clip_id, const std::string& relpath, const std::string& kind = "render") {
    const auto job = enqueue(clip_id, kind);
    c_exec("UPDATE render_queue SET state='completed', progress_bp=10000, output_relpath='" + relpath +
           "' WHERE job_id='" + job + "'");
    return job;
  }
  std::vector<std::string> tools;
};

// A control database as the application left it when it was stopped hard.
TEST_F(RecoverTest, RecoverySettlesWhatTheLastRunLeftOpen) {
  const auto c = clip();
  add_run("working", J{{"projectId", pid}, {"updatedAt", now()}});
  add_run("idle", js(R"({"operation":"export_mp4"})"));
  add_run("stopping", js(R"({"status":"waiting_for_input","cancelRequested":true})"));
  add_run("stopping-working", js(R"({"cancelRequested":true})"));
  add_run("ended", js(R"({"status":"succeeded","endedAt":5})"));
  const auto running = add_op("working", "enqueue_render", js(R"({"status":"running","lastProgressAt":1})"));
  const auto queued = add_op("working", "export_mp4", js(R"({"status":"queued"})"));
  const auto stalled = add_op("working", "start_analysis", js(R"({"status":"running","stalledAt":7})"));
  const auto done = add_op("idle", "export_mp4", js(R"({"status":"succeeded"})"));
  // The working run's project was released while the application was down; a
  // user hold is given back to the pool.
  c_exec("INSERT INTO project_control(project_id,state,owner_id,owner_kind,generation,updated_at_ms) VALUES ('held',"
         "'user_owned',NULL,NULL,3,1)");
  (void)c;

  ok(recover(host));

  J op = stored_op(running);
  EXPECT_EQ(op["status"], "failed");
  EXPECT_EQ(op["retryable"], false);
  EXPECT_EQ(op["error"], kOperationRestarted);
  EXPECT_EQ(stored_op(queued)["status"], "failed");
  EXPECT_EQ(stored_op(stalled)["status"], "stalled");
  EXPECT_EQ(stored_op(stalled)["retryable"], true);
  EXPECT_EQ(stored_op(done)["status"], "succeeded");
  EXPECT_FALSE(stored_op(done).contains("error"));

  EXPECT_EQ(stored_run("working")["status"], "waiting_for_input");
  EXPECT_EQ(stored_run("working")["error"], kRunRestarted);
  EXPECT_EQ(stored_run("idle")["status"], "running");  // its work had come to rest
  EXPECT_EQ(stored_run("stopping")["status"], "running");
  EXPECT_EQ(stored_run("stopping")["cancellationError"], kCancelRestarted);
  EXPECT_EQ(stored_run("stopping-working")["status"], "running");
  EXPECT_EQ(stored_run("stopping-working")["cancellationError"], kCancelRestarted);
  EXPECT_EQ(stored_run("ended")["status"], "succeeded");

  auto control_of = [&](const std::string& project) {
    return control->read([&](db::Connection& conn) { return ok(project_control::get(conn, project)); });
  };
  EXPECT_EQ(control_of(pid).owner_id, std::optional<std::string>("working"));
  EXPECT_EQ(control_of("held").state, project_control::ControlState::Available);
  EXPECT_EQ(control_of("held").generation, 4);
  EXPECT_EQ(c_int("SELECT count(*) FROM workflow_operations WHERE json_extract(data,'$.status') IN "
                  "('queued','running')"),
            0);
  EXPECT_FALSE(sink->named(events::kWorkflowChanged).empty());
}

TEST_F(RecoverTest, AnUnreadableRunStopsRecovery) {
  // Only a record stored before the chat index existed can be unreadable.
  c_exec("DROP INDEX workflow_runs_chat; INSERT INTO workflow_runs(id,data) VALUES ('bad','{\"status\":\"running\"')");
  EXPECT_THAT(recover(host), IsErr("DB_ERROR", "malformed JSON"));
}

TEST_F(RecoverTest, RetryRefusals) {
  add_run("r1");
  const auto done = add_op("r1", "probe", js(R"({"status":"succeeded"})"));
  const auto control_cmd = add_op("r1", "cancel_run", js(R"({"status":"failed"})"));
  EXPECT_THAT(retry(host, J{{"run_id", "r1"}}), IsErr("INVALID", "missing 'operation_id'"));
  EXPECT_THAT(retry(host, J{{"run_id", "r1"}, {"operation_id", done}}),
              IsErr("INVALID", "invalid: retry requires a failed, stalled, waiting or cancelled operation"));
  EXPECT_THAT(retry(host, J{{"run_id", "r1"}, {"operation_id", control_cmd}}),
              IsErr("INVALID", "repeat control command with a fresh key instead"));
  const auto failed = add_op("r1", "probe", js(R"({"status":"failed"})"));
  EXPECT_THAT(retry(host, J{{"run_id", "r1"}, {"operation_id", failed}, {"arguments_patch", J{{"clip_id", "x"}}}}),
              IsErr("INVALID", "arguments_patch cannot change clip_id; retry keeps its original target"));
  const auto c = clip();
  const auto job = enqueue(c);
  const auto active = add_op("r1", "enqueue_render", J{{"status", "failed"}, {"output", J{{"job_id", job}}}});
  EXPECT_THAT(retry(host, J{{"run_id", "r1"}, {"operation_id", active}}),
              IsErr("INVALID", "backend jobs are still active; inspect queue before retry"));
}

TEST_F(RecoverTest, RetryStartsANewOperationLinkedToTheOldOne) {
  add_run("r1");
  J seen;
  body("probe", [&](const Host&, const J& a) -> Result<J> {
    seen = a;
    return J::object();
  });
  const auto old = add_op("r1", "probe", js(R"({"status":"running","lastProgressAt":1})"),
                          js(R"({"paid_ai":true,"user_said":"yes","paid_ai_payer":"me","topic":"cats"})"));
  J reply = ok(retry(host, J{{"run_id", "r1"}, {"operation_id", old}, {"idempotency_key", "again"}}));
  J fresh = ended(reply["id"]);
  EXPECT_EQ(fresh["retryOf"], old);
  EXPECT_EQ(fresh["status"], "succeeded");
  EXPECT_EQ(seen["topic"], "cats");
  EXPECT_FALSE(seen.contains("paid_ai"));
  EXPECT_FALSE(seen.contains("user_said"));
  EXPECT_FALSE(seen.contains("paid_ai_payer"));
  EXPECT_EQ(seen["idempotency_key"], "again");
  EXPECT_EQ(stored_op(old)["stalledAt"].is_number(), true);  // the read stamped it first
}

// Mend: adoption stores the raw record (no reply keys), and only over the status it read.
TEST_F(RecoverTest, RetryAdoptsCompletedJobsIntoTheOldRecordWithoutReplyKeys) {
  add_run("r1", J{{"projectId", pid}});
  const auto c = clip();
  const auto job = completed_job(c, lavfi_file("renders/a.mp4"));
  const auto old = add_op("r1", "enqueue_render",
                          J{{"status", "running"}, {"lastProgressAt", 1}, {"output", J{{"job_id", job}, {"next", "x"}}}},
                          J{{"project_id", pid}, {"clip_id", c}});
  J adopted = ok(retry(host, J{{"run_id", "r1"}, {"operation_id", old}}));
  EXPECT_EQ(adopted["status"], "succeeded");
  J stored = stored_op(old);
  EXPECT_EQ(stored["status"], "succeeded");
  EXPECT_TRUE(stored["error"].is_null());
  for (const char* k : {"next", "retryable", "silent_ms", "stalledAt", "cancelled_by", "last_progress_at_ms"})
    EXPECT_FALSE(stored.contains(k)) << k;
  EXPECT_EQ(stored["output"]["artifacts"], J::array({(footage / "renders/a.mp4").string()}));
  EXPECT_EQ(stored["output"]["clipId"], c);
  EXPECT_EQ(stored["cancelRequested"], true);  // other stored keys are kept
  EXPECT_EQ(c_int("SELECT count(*) FROM workflow_operations WHERE run_id='r1'"), 1);
  EXPECT_EQ(stored_run("r1")["status"], "running");
  EXPECT_EQ(stored_run("r1")["operation"], "enqueue_render");
}

TEST_F(RecoverTest, RetryWithAPatchRunsAgainInsteadOfAdopting) {
  add_run("r1", J{{"projectId", pid}});
  claim("r1");
  const auto c = clip();
  const auto job = completed_job(c, lavfi_file("renders/b.mp4"));
  body("enqueue_render", [](const Host&, const J&) -> Result<J> { return J{{"again", true}}; });
  const auto old = add_op("r1", "enqueue_render", J{{"status", "failed"}, {"output", J{{"job_id", job}}}},
                          J{{"project_id", pid}, {"clip_id", c}, {"quality", "low"}});
  J reply = ok(retry(host, J{{"run_id", "r1"}, {"operation_id", old}, {"arguments_patch", J{{"quality", "high"}}}}));
  EXPECT_NE(reply["id"], old);
  EXPECT_EQ(ended(reply["id"])["retryOf"], old);
  EXPECT_EQ(stored_op(old)["status"], "failed");
}

TEST_F(RecoverTest, RetryOfAnExportWhoseClipChangedRunsTheExportAgain) {
  add_run("r1", J{{"projectId", pid}});
  claim("r1");
  const auto c = clip();
  const J fp = ok(clip_fingerprint(host, J{{"project_id", pid}, {"clip_id", c}}));
  const auto job = completed_job(c, lavfi_file("exports/e.mp4"), "export");
  body("export_mp4", [](const Host&, const J&) -> Result<J> { return J{{"again", true}}; });
  const auto old = add_op("r1", "export_mp4",
                          J{{"status", "failed"}, {"inputFingerprint", fp}, {"output", J{{"job_id", job}}}},
                          J{{"project_id", pid}, {"clip_id", c}});
  ok(project().execute("INSERT INTO storyboard_scenes (id, clip_id, ordinal, approval_state, created_at_ms, "
                       "updated_at_ms) VALUES ('s1', ?1, 1, 'draft', 1, 1)",
                       c));
  J reply = ok(retry(host, J{{"run_id", "r1"}, {"operation_id", old}}));
  EXPECT_NE(reply["id"], old);
  J fresh = ended(reply["id"]);
  EXPECT_EQ(fresh["retryOf"], old);
  EXPECT_EQ(fresh["status"], "succeeded");
  EXPECT_EQ(fresh["output"]["clipId"], c);  // the export guard labels the new output
  EXPECT_EQ(stored_op(old)["status"], "failed");
}

TEST(WorkflowRetry, ChainsAndRecoveredOperations) {
  std::vector<J> ops{js(R"({"id":"A","status":"failed"})"), js(R"({"id":"B","status":"failed","retryOf":"A"})"),
                     js(R"({"id":"C","status":"succeeded","retryOf":"B"})"),
                     js(R"({"id":"X","status":"failed","retryOf":"Y"})"),
                     js(R"({"id":"Y","status":"failed","retryOf":"X"})")};
  std::set<std::string> v1, v2;
  EXPECT_TRUE(retry_resolved(ops, "A", v1));
  EXPECT_FALSE(retry_resolved(ops, "X", v2));

  EXPECT_TRUE(ok(recovered_operations(js(R"({"recovered_operation_ids":[]})"), ops)).empty());
  EXPECT_THAT(recovered_operations(js(R"({"recovered_operation_ids":"A"})"), ops),
              IsErr("INVALID", "recovered_operation_ids must be an array"));
  EXPECT_THAT(recovered_operations(js(R"({"recovered_operation_ids":["A"],"recovery_reason":"  "})"), ops),
              IsErr("INVALID", "recovery_reason must explain the alternative route"));
  EXPECT_THAT(recovered_operations(js(R"({"recovered_operation_ids":[""],"recovery_reason":"r"})"), ops),
              IsErr("INVALID", "invalid recovered operation ID"));
  EXPECT_THAT(recovered_operations(js(R"({"recovered_operation_ids":["A","A"],"recovery_reason":"r"})"), ops),
              IsErr("INVALID", "recovered operations must be unique failed operations belonging to this run"));
  EXPECT_THAT(recovered_operations(js(R"({"recovered_operation_ids":["C"],"recovery_reason":"r"})"), ops),
              IsErr("INVALID", "recovered operations must be unique"));
  EXPECT_EQ(ok(recovered_operations(js(R"({"recovered_operation_ids":["A","B"],"recovery_reason":"r"})"), ops)),
            (std::set<std::string>{"A", "B"}));
}

TEST_F(RecoverTest, FingerprintSurvivesBeingStoredAndReadBack) {
  const auto c = clip();
  ok(project().execute("INSERT INTO clip_audio(clip_id, bgm_offset_db, updated_at_ms) VALUES (?1, -6.0, 1) ON CONFLICT(clip_id) DO "
                       "UPDATE SET bgm_offset_db=-6.0",
                       c));
  const J a = J{{"project_id", pid}, {"clip_id", c}};
  J fp = ok(clip_fingerprint(host, a));
  EXPECT_EQ(fp.size(), 14u);
  EXPECT_TRUE(fp["bgmOffset"].is_number_float());
  EXPECT_TRUE(json::is_integer(fp["timing"]));
  EXPECT_TRUE(fp["subtitles"].is_null());
  // Stored the way the worker stores it, then read back by SQL and the reader.
  add_run("r1");
  const auto op = add_op("r1", "export_mp4", js(R"({"status":"running"})"));
  c_exec("UPDATE workflow_operations SET data=json_set(data,'$.inputFingerprint',json('" + json::compact(fp) +
         "')) WHERE id='" + op + "'");
  J back = stored_op(op)["inputFingerprint"];
  EXPECT_NE(json::compact(back).find("\"bgmOffset\":-6.0"), std::string::npos);
  EXPECT_TRUE(json::same_value(back, ok(clip_fingerprint(host, a))));
  // The kind of a number counts: -6 is not -6.0.
  J as_int = back;
  as_int["bgmOffset"] = -6;
  EXPECT_FALSE(json::same_value(as_int, fp));

  // A change the export depends on moves it.
  ok(project().execute("INSERT INTO storyboard_scenes (id, clip_id, ordinal, approval_state, created_at_ms, "
                       "updated_at_ms) VALUES ('s1', ?1, 1, 'draft', 1, 1)",
                       c));
  EXPECT_FALSE(json::same_value(ok(clip_fingerprint(host, a)), fp));
  EXPECT_THAT(clip_fingerprint(host, J{{"project_id", pid}}), IsErr("INVALID", "missing 'clip_id' (get_project_state"));
  EXPECT_THAT(clip_fingerprint(host, J{{"project_id", pid}, {"clip_id", "nope"}}), IsErr("NOT_FOUND", "clip"));
}

// Mend: listing artifacts creates no folder and no database.
TEST_F(RecoverTest, JobArtifactsNeverCreateAProjectDatabase) {
  const auto c = clip();
  const auto gone = dir.path() / "elsewhere" / "project.sqlite3";
  const auto job = enqueue(c, "render", "", 0, "<pid>", gone.string());
  c_exec("UPDATE render_queue SET state='completed', output_relpath='a.mp4' WHERE job_id='" + job + "'");
  EXPECT_THAT(job_artifacts(*control, {job}), IsErr("NOT_FOUND", "project database missing"));
  EXPECT_FALSE(std::filesystem::exists(gone.parent_path()));
  const auto empty = completed_job(c, "exports/empty.mp4", "export");
  std::filesystem::create_directories(footage / "exports");
  { std::ofstream(footage / "exports/empty.mp4"); }
  EXPECT_THAT(job_artifacts(*control, {empty}),
              IsErr("INVALID", "artifact missing: " + (footage / "exports/empty.mp4").string()));
  const auto running = enqueue(c, "export", "v2");
  EXPECT_THAT(job_artifacts(*control, {running}), IsErr("INVALID", "backend job has not completed"));
}

// Mend: a deleted export file, a vanished job or a deleted clip never blocks the delivery check.
TEST_F(RecoverTest, DeliveryCheckSkipsWhatIsGone) {
  add_run("r1", J{{"projectId", pid}});
  const auto c1 = clip("one");
  const auto c2 = clip("two");
  const J fp1 = ok(clip_fingerprint(host, J{{"project_id", pid}, {"clip_id", c1}}));
  const J fp2 = ok(clip_fingerprint(host, J{{"project_id", pid}, {"clip_id", c2}}));
  const auto kept = completed_job(c1, lavfi_file("exports/one.mp4"), "export");
  const auto deleted_file = completed_job(c2, "exports/deleted.mp4", "export");
  auto export_op = [&](const std::string& clip_id, const J& fp, const J& jobs) {
    add_op("r1", "export_mp4",
           J{{"status", "succeeded"},
             {"output", J{{"jobs", jobs}, {"clipFingerprint", fp}, {"projectId", pid}, {"clipId", clip_id}}}});
  };
  export_op(c1, fp1, J::array({J{{"job_id", kept}}}));
  export_op(c2, fp2, J::array({J{{"job_id", deleted_file}}, J{{"job_id", "vanished-job"}}}));
  export_op("deleted-clip", fp1, J::array({J{{"job_id", kept}}}));
  auto ops = ok(run_operations(*control, "r1", std::nullopt));
  auto delivered = ok(delivered_mp4(host, ops, J::object(), pid, project(), {c1, c2}));
  EXPECT_EQ(delivered.files, std::vector<std::string>{(footage / "exports/one.mp4").string()});
  EXPECT_TRUE(delivered.clips.count(delivery_key(pid, c1)));
  EXPECT_TRUE(delivered.clips.count(delivery_key(pid, c2)));  // counted, though its file is gone
  EXPECT_EQ(clips_needing_mp4({c1, c2}, {c2}, delivered.clips, pid), std::vector<std::string>{c2});
  EXPECT_EQ(ops[0]["_clipId"], nullptr);
  EXPECT_EQ(ops[0]["_seq"].get<int64_t>() + 1, ops[1]["_seq"].get<int64_t>());
}

TEST_F(RecoverTest, StaleOutputsAreMarkedOnRead) {
  const auto c = clip();
  const J fp = ok(clip_fingerprint(host, J{{"project_id", pid}, {"clip_id", c}}));
  J current = J{{"status", "succeeded"}, {"operation", "export_mp4"},
                {"output", J{{"projectId", pid}, {"clipId", c}, {"clipFingerprint", fp}}}};
  mark_stale_output(host, current);
  EXPECT_FALSE(current.contains("stale"));
  ok(project().execute("INSERT INTO storyboard_scenes (id, clip_id, ordinal, approval_state, created_at_ms, "
                       "updated_at_ms) VALUES ('s1', ?1, 1, 'draft', 1, 1)",
                       c));
  mark_stale_output(host, current);
  EXPECT_EQ(current["stale"], true);
  EXPECT_EQ(current["stale_reason"],
            "the clip changed after this export (storyboard, audio or subtitles): export again from a current render");

  const auto older = completed_job(c, "r1.mp4");
  J render = J{{"status", "succeeded"}, {"operation", "enqueue_render"}, {"output", J{{"job_id", older}}}};
  mark_stale_output(host, render);
  EXPECT_FALSE(render.contains("stale"));
  c_exec("UPDATE render_queue SET state='completed' WHERE job_id='" + older + "'");
  const auto newer = enqueue(c, "render", "again");
  c_exec("UPDATE render_queue SET state='completed' WHERE job_id='" + newer + "'");
  mark_stale_output(host, render);
  EXPECT_EQ(render["stale_reason"], "a newer render of this clip replaced this one");
}

TEST(WorkflowNotes, SceneChecksSortedForTheReply) {
  auto split = split_scene_checks({"  GEN_BEAT_EMPTY: card 3", "DUB_AMBIENT_MISSING · scene 2", "SCENE_DARK · scene 4",
                                   "GENERIC? no: GEN prefix counts", "x DUB_AMBIENT_MISSING"});
  EXPECT_EQ(split.generator, (std::vector<std::string>{"  GEN_BEAT_EMPTY: card 3", "GENERIC? no: GEN prefix counts"}));
  EXPECT_EQ(split.dub, std::vector<std::string>{"DUB_AMBIENT_MISSING · scene 2"});
  EXPECT_EQ(split.findings, (std::vector<std::string>{"SCENE_DARK · scene 4", "x DUB_AMBIENT_MISSING"}));
}

TEST_F(RecoverTest, RenderFindingsAreAddedOnlyWhenTheRenderRecordedSome) {
  const auto c = clip();
  const auto job = completed_job(c, "r.mp4");
  J render = J{{"status", "succeeded"}, {"operation", "enqueue_render"}, {"output", J{{"job_id", job}}}};
  const J before = render;
  mark_sound_damage(host, render);
  EXPECT_EQ(render, before);
}

TEST_F(RecoverTest, TheWindowsCancelSubmitsAFreshCancelRunEachTime) {
  add_run("r1");
  body("cancel_run", [](const Host&, const J&) -> Result<J> { return js(R"({"cancelled":true})"); });
  ipc::Registry registry;
  register_commands(registry, [this] { return host; });
  auto all_ops = [&] {
    return control->read([&](db::Connection& conn) {
      return ok(conn.query_all("SELECT id FROM workflow_operations", [](db::Statement& s) { return s.text(0); }));
    });
  };
  // A second Cancel is taken once the first cancel has stopped (this cancel_run
  // body leaves the run open); while one is still active the run takes none.
  for (int i = 0; i < 2; ++i) {
    const std::string reply = ok(registry.call("cancel_workflow_run", R"({"runId":"r1","_retry_of":"x"})"));
    EXPECT_NE(reply.find("\"operation\":\"cancel_run\""), std::string::npos) << reply;
    for (const auto& id : all_ops()) ended(id);
  }
  auto keys = control->read([&](db::Connection& conn) {
    return ok(conn.query_all("SELECT request_key FROM workflow_operations WHERE run_id='r1' AND "
                             "json_extract(data,'$.operation')='cancel_run'",
                             [](db::Statement& s) { return s.text(0); }));
  });
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0], keys[1]);
  for (const auto& k : keys) EXPECT_EQ(k.rfind("window-cancel-", 0), 0u);
  EXPECT_EQ(c_int("SELECT count(*) FROM workflow_operations WHERE instr(request,'_retry_of')>0"), 0);
  for (const auto& id : control->read([&](db::Connection& conn) {
         return ok(conn.query_all("SELECT id FROM workflow_operations", [](db::Statement& s) { return s.text(0); }));
       }))
    ended(id);
  EXPECT_EQ(stored_run("r1")["cancelRequested"], true);
}

}  // namespace
}  // namespace tovra::mcp::workflow::test

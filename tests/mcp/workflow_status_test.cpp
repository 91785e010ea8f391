// How an operation reads to an agent: final statuses, the silence watchdog,
// failure advice, the user's cancel, progress notes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mcp/guards/user_cancel.hpp"
#include "mcp/workflow/listings.hpp"
#include "mcp/workflow/notes.hpp"
#include "mcp/workflow/status.hpp"
#include "workflow_fixture.hpp"

namespace tovra::mcp::workflow::test {
namespace {

using tovra::test::IsErr;

TEST(WorkflowStatus, FinalStatusOfAnEndedOperation) {
  struct Case {
    std::optional<std::string> error;
    bool stalled;
    const char* status;
  };
  const Case cases[] = {
      {std::nullopt, false, "succeeded"},
      {std::nullopt, true, "succeeded"},
      {"WHISPER_STALLED · the transcriber stopped", false, "stalled"},
      {"WHISPER_STALLED: the transcriber stopped", false, "failed"},
      {"step: SIDECAR_STALLED", false, "stalled"},
      {"a · LIVENESS_STALLED · b", false, "stalled"},
      {"SOURCE_UNREADABLE · SIDECAR_STALLED", false, "failed"},
      {"invalid: LIVENESS_STALLED", false, "stalled"},
      {"อ่านไฟล์ไม่สำเร็จ: ถอดเสียงในเครื่องค้างที่ไฟล์ a.mp4", false, "stalled"},
      {"WORKFLOW_CANCELLED", false, "cancelled"},
      {"WORKFLOW_CANCELLED", true, "stalled"},
      {"invalid: TTS_QUOTA · out of quota", false, "waiting_for_input"},
      {"PAID_AI_RAN_OUT", false, "waiting_for_input"},
      {"io error: disk", false, "failed"},
  };
  for (const auto& c : cases) EXPECT_STREQ(operation_status(c.error, c.stalled), c.status) << c.error.value_or("-");
}

TEST(WorkflowStatus, EnvironmentFailures) {
  const std::pair<const char*, bool> cases[] = {
      {"ffmpeg exit status 1", true},         {"Connection Refused by host", true},
      {"HTTP 503 from provider", true},       {"อินเทอร์เน็ตขัดข้อง", true},
      {"invalid: ffmpeg missing", false},     {"not found: clip", false},
      {"WORKFLOW_CANCELLED: ffmpeg", false},  {"the clip is too long", false},
      {"", false}};
  for (auto [text, want] : cases) EXPECT_EQ(environment_failure(text), want) << text;
}

TEST(WorkflowStatus, LeadingCodes) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"  invalid: TTS_NO_KEY · set a key", "TTS_NO_KEY"},
      {"invalid: PROJECT_AI_CONTROLLED · held", "PROJECT_AI_CONTROLLED"},
      {"FFMPEG_MISSING: install it", "FFMPEG_MISSING"},
      {"WORKFLOW_CANCELLED", "WORKFLOW_CANCELLED"},
      {"ABC: short", std::nullopt},
      {"_LEADING_UNDERSCORE", std::nullopt},
      {"Render failed badly", std::nullopt},
      {"9_STARTS_WITH_DIGIT", std::nullopt}};
  for (auto [text, code] : cases) EXPECT_EQ(leading_code(text), code) << text;
}

TEST(WorkflowStatus, LiveAndStalledLeaveOutFinishRun) {
  auto [live, stalled] = live_and_stalled({js(R"({"id":"a","operation":"export_mp4","status":"running"})"),
                                           js(R"({"id":"b","operation":"finish_run","status":"running"})"),
                                           js(R"({"id":"c","operation":"enqueue_render","status":"running","stalledAt":4})"),
                                           js(R"({"operation":"x","status":"queued","stalledAt":4})"),
                                           js(R"({"id":"d","operation":"x","status":"failed"})")});
  EXPECT_EQ(live, std::vector<std::string>{"a"});
  EXPECT_EQ(stalled, (std::vector<std::string>{"enqueue_render c", "x ?"}));
}

TEST_F(WorkflowTest, ARunningOperationSilentSinceTimeOneReadsStalled) {
  add_run("r1");
  const auto op = add_op("r1", "enqueue_render",
                         js(R"({"status":"running","lastProgressAt":1,"output":{"next":"poll again"}})"));
  J reply = ok(poll_operation(host, "r1", op));
  EXPECT_EQ(reply["status"], "stalled");
  EXPECT_EQ(reply["retryable"], true);
  EXPECT_EQ(reply["next"].get<std::string>().rfind("🚨⚠️ Stalled:", 0), 0u);
  EXPECT_FALSE(reply["output"].contains("next"));
  EXPECT_EQ(reply["last_progress_at_ms"], 1);
  EXPECT_GT(reply["silent_ms"].get<int64_t>(), 0);
  J stored = stored_op(op);
  EXPECT_EQ(stored["status"], "running");  // the worker stores the end itself
  EXPECT_TRUE(json::is_integer(stored["stalledAt"]));
  EXPECT_EQ(stored["cancelRequested"], true);
  // A second read keeps the first stamp.
  const auto first = stored["stalledAt"];
  ok(poll_operation(host, "r1", op));
  EXPECT_EQ(stored_op(op)["stalledAt"], first);
}

TEST_F(WorkflowTest, TheWatchdogStampsAtExactlyElevenMinutes) {
  add_run("r1");
  const int64_t now = 10'000'000;
  const auto at_limit = add_op("r1", "x", js(R"({"status":"running","lastProgressAt":9340000})"));
  const auto below = add_op("r1", "x", js(R"({"status":"running","lastProgressAt":9340001})"));
  const auto queued = add_op("r1", "x", js(R"({"status":"queued","lastProgressAt":1})"));
  const auto never = add_op("r1", "x", js(R"({"status":"running"})"));
  const auto future = add_op("r1", "x", js(R"({"status":"running","lastProgressAt":20000000})"));
  EXPECT_EQ(ok(poll_operation_at(host, "r1", at_limit, now))["status"], "stalled");
  EXPECT_EQ(ok(poll_operation_at(host, "r1", below, now))["status"], "running");
  EXPECT_EQ(ok(poll_operation_at(host, "r1", queued, now))["status"], "queued");
  EXPECT_EQ(ok(poll_operation_at(host, "r1", never, now))["status"], "running");
  EXPECT_EQ(ok(poll_operation_at(host, "r1", future, now))["silent_ms"], 0);
  EXPECT_FALSE(stored_op(below).contains("stalledAt"));
  EXPECT_FALSE(stored_op(queued).contains("stalledAt"));
}

TEST_F(WorkflowTest, FailureAdviceOnlyForEnvironmentFailures) {
  add_run("r1");
  const auto env = add_op("r1", "x", js(R"({"status":"failed","error":"ffmpeg exit status 1"})"));
  const auto req = add_op("r1", "x",
                          js(R"({"status":"failed","error":"invalid: ffmpeg args","output":{"next":"x","a":1}})"));
  J e = ok(poll_operation(host, "r1", env));
  EXPECT_EQ(e["next"], kFailedNext);
  EXPECT_TRUE(e["output"].is_null());
  J r = ok(poll_operation(host, "r1", req));
  EXPECT_FALSE(r.contains("next"));
  EXPECT_EQ(r["output"], js(R"({"a":1})"));
}

TEST_F(WorkflowTest, UnknownOperationSaysWhereItBelongs) {
  add_run("r1");
  add_run("r2");
  const auto op = add_op("r2", "x", js(R"({"status":"queued"})"));
  EXPECT_THAT(poll_operation(host, "r1", op), IsErr("NOT_FOUND", "it belongs to run r2"));
  EXPECT_THAT(poll_operation(host, "r1", "nothing"), IsErr("NOT_FOUND", "no run on this machine"));
}

TEST(WorkflowStatus, TheUsersCancelReadsAsCancelledByTheUser) {
  J failed = js(R"({"status":"failed","userCancelled":true,"error":"WORKFLOW_CANCELLED","output":{"next":"a"}})");
  user_cancel::annotate(failed);
  EXPECT_EQ(failed["status"], "cancelled");
  EXPECT_EQ(failed["cancelled_by"], "user");
  EXPECT_EQ(failed["error"], user_cancel::kCancelledError);
  EXPECT_EQ(failed["next"], user_cancel::kCancelledNext);
  EXPECT_EQ(failed["retryable"], false);
  EXPECT_EQ(failed["output"], J::object());

  J marked = js(R"({"status":"failed","error":"RENDER_CANCELLED_BY_USER: gone"})");
  user_cancel::annotate(marked);
  EXPECT_EQ(marked["error"], "RENDER_CANCELLED_BY_USER: gone");
  EXPECT_TRUE(marked["output"].is_null());

  J running = js(R"({"status":"running","userCancelled":true})");
  const J before = running;
  user_cancel::annotate(running);
  EXPECT_EQ(running, before);
}

TEST(WorkflowNotes, PercentagesAndTheirEdges) {
  EXPECT_EQ(percent_value(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(percent_value(28.125), 28);
  EXPECT_EQ(percent_value(2.5), 3);
  EXPECT_EQ(percent_value(140), 100);
  EXPECT_EQ(percent_value(-3), 0);
  EXPECT_DOUBLE_EQ(step_fraction("source 3/12 ช่วง"), 0.25);
  EXPECT_DOUBLE_EQ(step_fraction("3/0 ช่วง"), 0);
  EXPECT_DOUBLE_EQ(step_fraction("no span here 3/12"), 0);
}

TEST_F(WorkflowTest, ProgressPercentOfAnalysisAndRenderOperations) {
  J analysis = js(
      R"({"status":"running","output":{"progress":{"step":"ไฟล์ 3/12 ช่วง","sources_done":2,"sources_total":8}}})");
  put_progress_percent(*control, analysis);
  EXPECT_EQ(analysis["progress_percent"], 28);
  J no_total = js(R"({"status":"running","output":{"progress":{"sources_done":2,"sources_total":null}}})");
  put_progress_percent(*control, no_total);
  EXPECT_FALSE(no_total.contains("progress_percent"));

  const auto c = clip();
  const auto a = enqueue(c);
  const auto b = enqueue(c, "export");
  control_exec("UPDATE render_queue SET progress_bp=5000, state='running', started_at_ms=1000 WHERE job_id='" + a +
               "'; UPDATE render_queue SET progress_bp=10000 WHERE job_id='" + b + "'");
  J render = J::object();
  render["status"] = "running";
  render["output"] = js(R"({"jobs":[]})");
  render["output"]["jobs"].push_back(J{{"job_id", a}});
  render["output"]["jobs"].push_back(J{{"job_id", b}});
  put_progress_percent_at(*control, render, 1000 + 120000);
  EXPECT_EQ(render["progress_percent"], 75);
  EXPECT_EQ(render["eta_min"], 1);
}

TEST_F(WorkflowTest, AQueuedRenderSaysWhatItWaitsFor) {
  std::vector<std::string> jobs;
  for (int i = 0; i < 4; ++i) jobs.push_back(enqueue(clip("c" + std::to_string(i))));
  auto reply_for = [&](const std::string& job) {
    J r = js(R"({"status":"running"})");
    r["output"] = J{{"job_id", job}};
    put_progress_percent(*control, r);
    return r;
  };
  J last = reply_for(jobs[3]);
  EXPECT_EQ(last["status"], "queued");
  EXPECT_EQ(last["stage"], "waiting");
  EXPECT_EQ(last["waiting_for"],
            "the render slot: 3 render job(s) of any project run before this one (one render at a time); it starts "
            "by itself");
  EXPECT_EQ(last["progress_percent"], 0);
  EXPECT_EQ(reply_for(jobs[0])["waiting_for"], "the render worker to pick it up (next in line); it starts by itself");
  control_exec("UPDATE render_queue SET state='running', stage=NULL WHERE job_id='" + jobs[0] + "'");
  J running = reply_for(jobs[0]);
  EXPECT_EQ(running["status"], "running");
  EXPECT_EQ(running["stage"], "starting");
  J ended_op = js(R"({"status":"succeeded"})");
  ended_op["output"] = J{{"job_id", jobs[1]}};
  put_progress_percent(*control, ended_op);
  EXPECT_FALSE(ended_op.contains("progress_percent"));
  EXPECT_FALSE(ended_op.contains("waiting_for"));
}

TEST_F(WorkflowTest, LatestOperationsListsTheFiveNewestPolled) {
  add_run("r1");
  std::vector<std::string> ids;
  for (int i = 0; i < 7; ++i) ids.push_back(add_op("r1", "x", js(R"({"status":"succeeded"})")));
  c_exec("UPDATE workflow_operations SET data=json_set(data,'$.status','running','$.lastProgressAt',1) WHERE id='" +
         ids[5] + "'");
  J reply = ok(latest_operations(host, "r1"));
  ASSERT_EQ(reply["operations"].size(), 5u);
  EXPECT_EQ(reply["operations"][0]["id"], ids[6]);
  EXPECT_EQ(reply["operations"][1]["status"], "stalled");
  EXPECT_EQ(reply["note"],
            "operation_id r1 is a run id, not an operation: these are that run's latest 5 operation(s), newest "
            "first. Poll one with its operation_id.");
  EXPECT_TRUE(stored_op(ids[5]).contains("stalledAt"));
}

}  // namespace
}  // namespace tovra::mcp::workflow::test

#include "queue/engine.hpp"

#include <future>
#include <thread>

#include "analysis/preview.hpp"
#include "queue/render_permit.hpp"
#include "queue_fixture.hpp"
#include "render/ffmpeg/executor.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::queue::test {
namespace {

using nlohmann::json;

TEST(ExecutorErrorCode, FirstMusicCodeInFixedOrderElseExecutorError) {
  struct Case {
    const char* message;
    const char* code;
  };
  const Case cases[] = {
      {"BGM_OFFLINE: the music service cannot be reached", "BGM_OFFLINE"},
      {"invalid: BGM_WRITE after BGM_UNKNOWN_TRACK", "BGM_UNKNOWN_TRACK"},
      {"BGM_REFUSED then BGM_OFFLINE", "BGM_OFFLINE"},
      {"music xBGM_REFUSEDx inside a word", "BGM_REFUSED"},
      {"BGM_WRITE", "BGM_WRITE"},
      {"BGM_CACHE_MISSING: track not cached", "BGM_CACHE_MISSING"},
      {"bgm_offline in lower case", "EXECUTOR_ERROR"},
      {"BGM_OFF LINE", "EXECUTOR_ERROR"},
      {"ffmpeg exited with status 1", "EXECUTOR_ERROR"},
      {"", "EXECUTOR_ERROR"},
  };
  for (const auto& c : cases) EXPECT_EQ(executor_error_code(c.message), c.code) << c.message;
}

TEST_F(QueueTest, WorkerIdIsWorkerAndAVersion4Uuid) {
  const auto& id = engine->worker_id();
  ASSERT_EQ(id.size(), 7u + 36u);
  EXPECT_TRUE(id.starts_with("worker-"));
  EXPECT_EQ(id[7 + 14], '4');
  ScriptedExecutor* other = nullptr;
  EXPECT_NE(make_engine(other)->worker_id(), id);
}

TEST_F(QueueTest, ClaimsByPriorityThenArrivalAndAnExportWaitsForItsClipsRender) {
  auto k = clip("k"), a = clip("a"), b = clip("b");
  auto export_k = enqueue(k, "export", "ratio-1x1", 10);
  auto render_k = enqueue(k, "render", "", 0);
  auto job_a = enqueue(a, "render", "", 5);
  auto job_b = enqueue(b, "render", "", 5);
  exec->script = [&](const std::string& id, const ProgressReporter&, const CancelCheck&) -> Result<JobOutcome> {
    // The export is held back while the render of its clip is queued or running.
    if (id == render_k) {
      EXPECT_EQ(q_text(export_k, "state"), "queued");
    }
    return JobOutcome::completed();
  };
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(exec->ran(), (std::vector<std::string>{job_a, job_b, render_k, export_k}));
  for (const auto& j : {export_k, render_k, job_a, job_b}) {
    EXPECT_EQ(q_text(j, "state"), "completed");
    EXPECT_EQ(q_int(j, "progress_bp"), 10000);
    EXPECT_EQ(q_text(j, "stage"), "done");
    EXPECT_EQ(q_text(j, "lease_owner"), "<null>");
  }
}

TEST_F(QueueTest, RunningRowUnderALiveLeaseUsesTheWholeConcurrency) {
  auto first = enqueue(clip("a")), second = enqueue(clip("b"));
  EXPECT_EQ(control->read([](db::Connection& c) { return ok(db::control::claim_next(c, "worker-elsewhere", 4)); }),
            first);
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_TRUE(exec->ran().empty());
  EXPECT_EQ(q_text(second, "state"), "queued");

  control_exec("UPDATE app_settings SET render_concurrency = 2");
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(exec->ran(), std::vector<std::string>{second});
  EXPECT_EQ(q_text(first, "state"), "running");
  EXPECT_EQ(q_text(first, "lease_owner"), "worker-elsewhere");
}

TEST_F(QueueTest, ExpiredLeaseIsRequeuedAndClaimedAgain) {
  auto job = enqueue(clip());
  control->read([&](db::Connection& c) {
    ASSERT_TRUE(ok(db::control::claim_next(c, "worker-gone", 1)));
    ASSERT_TRUE(ok(db::control::set_progress(c, job, "worker-gone", 4000, "encoding")));
    ok(c.execute("UPDATE render_queue SET lease_expires_at_ms = ?2 WHERE job_id = ?1", job, now_ms() - 1));
  });
  std::string seen;
  exec->script = [&](const std::string& id, const ProgressReporter&, const CancelCheck&) -> Result<JobOutcome> {
    seen = std::to_string(q_int(id, "attempt_count")) + "|" + std::to_string(q_int(id, "progress_bp")) + "|" +
           q_text(id, "stage") + "|" + q_text(id, "lease_owner");
    EXPECT_GT(q_int(id, "lease_expires_at_ms"), now_ms() + 50000);
    return JobOutcome::completed();
  };
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(seen, "2|0|<null>|" + engine->worker_id());
  EXPECT_EQ(q_text(job, "state"), "completed");
}

TEST_F(QueueTest, JobSilentPastItsLeaseIsNotHandedOutWhileItRunsHere) {
  auto job = enqueue(clip());
  std::promise<void> started, release;
  auto release_f = release.get_future().share();
  exec->script = [&](const std::string&, const ProgressReporter&, const CancelCheck&) -> Result<JobOutcome> {
    started.set_value();
    release_f.wait();
    return JobOutcome::completed("masters/a.mp4");
  };
  std::thread first([&] { EXPECT_TRUE(engine->pump().has_value()); });
  started.get_future().wait();
  control_exec("UPDATE render_queue SET lease_expires_at_ms = 1");

  ScriptedExecutor* second_exec = nullptr;
  auto second = make_engine(second_exec);
  std::thread other([&] { EXPECT_TRUE(second->pump().has_value()); });
  // The other pump has swept the leases and now waits for the render permit.
  ASSERT_TRUE(eventually([] { return render_waiting() == 1; }));
  EXPECT_EQ(q_text(job, "state"), "running");
  EXPECT_EQ(q_text(job, "lease_owner"), engine->worker_id());
  EXPECT_EQ(q_int(job, "attempt_count"), 1);

  release.set_value();
  first.join();
  other.join();
  EXPECT_TRUE(second_exec->ran().empty());
  EXPECT_EQ(exec->ran().size(), 1u);
  EXPECT_EQ(q_text(job, "state"), "completed");
}

TEST_F(QueueTest, ProgressIsStoredClampedExtendsTheLeaseAndIsAnnouncedAsReported) {
  auto job = enqueue(clip());
  std::vector<int64_t> stored;
  exec->script = [&](const std::string& id, const ProgressReporter& report, const CancelCheck&) -> Result<JobOutcome> {
    control_exec("UPDATE render_queue SET lease_expires_at_ms = 5");
    report(12000, "encoding");
    stored.push_back(q_int(id, "progress_bp"));
    EXPECT_GT(q_int(id, "lease_expires_at_ms"), now_ms() + 50000);
    report(-5, "preparing");
    stored.push_back(q_int(id, "progress_bp"));
    report(4200, "leveling");
    stored.push_back(q_int(id, "progress_bp"));
    EXPECT_EQ(q_text(id, "stage"), "leveling");
    return JobOutcome::completed();
  };
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(stored, (std::vector<int64_t>{10000, 0, 4200}));
  auto progress = sink->named("render://progress");
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0]["progressBp"], 12000);
  EXPECT_EQ(progress[0]["stage"], "encoding");
  EXPECT_EQ(progress[1]["progressBp"], -5);
  EXPECT_EQ(progress[2]["stage"], "leveling");
  EXPECT_EQ(q_int(job, "progress_bp"), 10000);  // only the completion writes 10000 for good
}

TEST_F(QueueTest, LostLeaseSilencesProgressAndTheOutcome) {
  auto c = clip();
  auto job = enqueue(c);
  exec->script = [&](const std::string& id, const ProgressReporter& report, const CancelCheck&) -> Result<JobOutcome> {
    report(1000, "encoding");
    control_exec("UPDATE render_queue SET lease_owner = 'worker-elsewhere'");
    report(2000, "encoding");
    EXPECT_EQ(q_int(id, "progress_bp"), 1000);
    return JobOutcome::completed("masters/a.mp4");
  };
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(sink->named("render://progress").size(), 1u);
  EXPECT_TRUE(sink->named("render://completed").empty());
  EXPECT_EQ(q_text(job, "state"), "running");
  // Nothing of the refused outcome reaches the project database.
  EXPECT_EQ(clip_status(c), "rendering");
}

TEST_F(QueueTest, WhileAJobRunsItIsRegisteredTheSlotIsTakenAndPreviewsAreHeld) {
  auto job = enqueue(clip());
  exec->script = [&](const std::string& id, const ProgressReporter&, const CancelCheck&) -> Result<JobOutcome> {
    EXPECT_TRUE(worker_active(id));
    EXPECT_TRUE(render_slot_busy());
    EXPECT_EQ(analysis::preview::holds(), 1);
    return JobOutcome::completed();
  };
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(exec->ran().size(), 1u);
  EXPECT_FALSE(worker_active(job));
  EXPECT_FALSE(render_slot_busy());
  EXPECT_EQ(analysis::preview::holds(), 0);
}

TEST_F(QueueTest, PumpWaitsForAPreviewHoldingThePermitEvenWithNothingQueued) {
  auto preview = std::make_optional(render_permit());
  std::atomic<bool> done{false};
  std::thread pump([&] {
    EXPECT_TRUE(engine->pump().has_value());
    done = true;
  });
  ASSERT_TRUE(eventually([] { return render_waiting() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done);
  preview.reset();
  pump.join();
  EXPECT_EQ(render_waiting(), 0);
  EXPECT_FALSE(render_slot_busy());
}

TEST_F(QueueTest, StoppingAPumpThatWaitsForThePermitClaimsNothing) {
  auto job = enqueue(clip());
  auto preview = render_permit();
  std::stop_source stop;
  std::thread pump([&] { EXPECT_TRUE(engine->pump(stop.get_token()).has_value()); });
  ASSERT_TRUE(eventually([] { return render_waiting() == 1; }));
  stop.request_stop();
  pump.join();
  EXPECT_EQ(render_waiting(), 0);
  EXPECT_EQ(q_text(job, "state"), "queued");
}

TEST_F(QueueTest, UnreadableSettingsFailThePumpBeforeAnyClaim) {
  auto job = enqueue(clip());
  control_exec("DELETE FROM app_settings");
  auto r = engine->pump();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "database error: Query returned no rows");
  EXPECT_EQ(q_text(job, "state"), "queued");
  EXPECT_FALSE(render_slot_busy());
}

TEST_F(QueueTest, CancelSeenByTheExecutorEndsTheJobCanceled) {
  auto c = clip();
  scene(c, 1, "approved");
  auto job = enqueue(c);
  exec->script = [&](const std::string& id, const ProgressReporter&, const CancelCheck& canceled) -> Result<JobOutcome> {
    EXPECT_FALSE(canceled());
    request_cancel(id);
    EXPECT_TRUE(canceled());
    return JobOutcome::canceled();
  };
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(q_text(job, "state"), "canceled");
  EXPECT_EQ(q_int(job, "progress_bp"), 0);
  EXPECT_EQ(q_text(job, "stage"), "<null>");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"render://queue-changed", "project://changed",
                                                     "project://changed", "render://canceled"}));
  // Every scene is approved, so the clip is ready to render again.
  EXPECT_EQ(clip_status(c), "ready");
  EXPECT_EQ(render_state(c), "canceled|0|-|-|-");
}

TEST_F(QueueTest, CancelArrivingAfterTheExecutorFinishedWinsOverTheCompletion) {
  auto c = clip();
  scene(c, 0, "draft");  // ordinal 0 does not count
  scene(c, 3, "draft");
  auto job = enqueue(c);
  exec->script = [&](const std::string& id, const ProgressReporter&, const CancelCheck& canceled) -> Result<JobOutcome> {
    EXPECT_FALSE(canceled());
    request_cancel(id);
    return JobOutcome::completed("masters/a.mp4");
  };
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(q_text(job, "state"), "canceled");
  EXPECT_EQ(q_text(job, "output_relpath"), "<null>");
  EXPECT_TRUE(sink->named("render://completed").empty());
  EXPECT_EQ(sink->named("render://canceled").size(), 1u);
  EXPECT_EQ(clip_status(c), "draft");
  EXPECT_EQ(render_state(c), "canceled|0|-|-|-");
}

TEST_F(QueueTest, ExecutorFailureIsRecordedUnderItsCodeEverywhere) {
  auto c = clip();
  auto job = enqueue(c);
  exec->script = [&](const std::string&, const ProgressReporter&, const CancelCheck&) -> Result<JobOutcome> {
    return fail(AppError::invalid("BGM_OFFLINE: the music service cannot be reached"));
  };
  ASSERT_TRUE(engine->pump().has_value());
  const std::string message = "invalid: BGM_OFFLINE: the music service cannot be reached";
  EXPECT_EQ(q_text(job, "state"), "failed");
  EXPECT_EQ(q_text(job, "error_code"), "BGM_OFFLINE");
  EXPECT_EQ(q_text(job, "error_message"), message);
  EXPECT_EQ(q_text(job, "lease_owner"), "<null>");
  EXPECT_GT(q_int(job, "finished_at_ms"), 0);
  auto failed = sink->named("render://failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["error"], message);
  EXPECT_EQ(failed[0]["errorCode"], "BGM_OFFLINE");
  EXPECT_EQ(clip_status(c), "failed");
  EXPECT_EQ(render_state(c), "failed|0|-|BGM_OFFLINE|" + message);
}

TEST_F(QueueTest, TheStandInExecutorFailsEveryJobWithACodedError) {
  auto c = clip();
  auto job = enqueue(c);
  QueueEngine real(control, sink,
                   std::make_unique<render::ffmpeg::FfmpegExecutor>(dir.path(), control, /*allow_motion=*/false));
  real.set_bundle_loader(load_card);
  ASSERT_TRUE(real.pump().has_value());
  EXPECT_EQ(q_text(job, "state"), "failed");
  EXPECT_EQ(q_text(job, "error_code"), "EXECUTOR_ERROR");
  EXPECT_TRUE(q_text(job, "error_message").starts_with("RENDER_UNAVAILABLE \xC2\xB7 "));
  EXPECT_EQ(clip_status(c), "failed");
}

TEST_F(QueueTest, FiveEventKindsCarryExactlyTheirKeys) {
  auto c = clip();
  auto master = enqueue(c);
  auto ratio = enqueue(c, "export", "ratio-1x1");
  auto plain = enqueue(clip("b"), "export");
  exec->script = [&](const std::string& id, const ProgressReporter& report, const CancelCheck&) -> Result<JobOutcome> {
    if (id == master) {
      report(2500, "encoding");
      return JobOutcome::completed("masters/a.mp4");
    }
    if (id == ratio) return fail(AppError::other("BGM_WRITE: cannot write the mix"));
    request_cancel(id);
    return JobOutcome::canceled();
  };
  ASSERT_TRUE(engine->pump().has_value());

  auto base = [&](const std::string& job, const std::string& clip_id, const std::string& kind,
                  const std::string& variant) {
    return json{{"jobId", job}, {"clipId", clip_id}, {"projectId", pid}, {"kind", kind}, {"variant", variant}};
  };
  auto with = [](json j, const json& more) {
    j.update(more);
    return j;
  };
  std::string b = q_text(plain, "clip_id");
  std::vector<std::pair<std::string, json>> want = {
      {"render://queue-changed", with(base(master, c, "render", ""), {{"state", "running"}})},
      {"render://progress", with(base(master, c, "render", ""), {{"progressBp", 2500}, {"stage", "encoding"}})},
      {"render://completed", with(base(master, c, "render", ""), {{"output", "masters/a.mp4"}})},
      {"render://queue-changed", with(base(ratio, c, "export", "ratio-1x1"), {{"state", "running"}})},
      {"render://failed", with(base(ratio, c, "export", "ratio-1x1"),
                               {{"error", "BGM_WRITE: cannot write the mix"}, {"errorCode", "BGM_WRITE"}})},
      {"render://queue-changed", with(base(plain, b, "export", ""), {{"state", "running"}})},
      {"render://canceled", base(plain, b, "export", "")},
  };
  std::vector<std::pair<std::string, json>> got;
  for (const auto& e : sink->events())
    if (e.first != "project://changed") got.push_back(e);
  EXPECT_EQ(got, want);
}

TEST_F(QueueTest, CompletionWithoutAFileSendsANullOutput) {
  auto job = enqueue(clip(), "export");
  ASSERT_TRUE(engine->pump().has_value());
  auto completed = sink->named("render://completed");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_TRUE(completed[0]["output"].is_null());
  EXPECT_EQ(q_text(job, "output_relpath"), "<null>");
  // The job's keys and the outcome's, in byte order; the null output is written.
  const std::string sent = sink->texts("render://completed")[0];
  const json read = completed[0];
  EXPECT_EQ(sent, R"({"clipId":")" + read["clipId"].get<std::string>() + R"(","jobId":")" + job +
                      R"(","kind":"export","output":null,"projectId":")" + read["projectId"].get<std::string>() +
                      R"(","variant":")" + read["variant"].get<std::string>() + "\"}");
}

TEST_F(QueueTest, RowDeletedWhileItRanEndsWithoutAnOutcome) {
  auto c = clip();
  auto job = enqueue(c);
  exec->script = [&](const std::string& id, const ProgressReporter& report, const CancelCheck&) -> Result<JobOutcome> {
    control->read([&](db::Connection& c) { ok(c.execute("DELETE FROM render_queue WHERE job_id = ?1", id)); });
    report(5000, "encoding");
    return JobOutcome::completed("masters/a.mp4");
  };
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(event_names(), (std::vector<std::string>{"render://queue-changed", "project://changed"}));
  EXPECT_FALSE(logged("errored"));
  (void)job;
}

TEST_F(QueueTest, JobWhoseRowCannotBeReadStillRunsWithEmptyTexts) {
  ASSERT_TRUE(engine->run_job("ghost").has_value());
  EXPECT_EQ(exec->ran(), std::vector<std::string>{"ghost"});
  EXPECT_EQ(sink->events(),
            (std::vector<std::pair<std::string, json>>{
                {"render://queue-changed",
                 {{"jobId", "ghost"}, {"clipId", ""}, {"projectId", ""}, {"kind", "render"}, {"variant", ""},
                  {"state", "running"}}}}));
}

TEST_F(QueueTest, FailedFinalWriteIsRecordedAsWorkerErrorAndMirrored) {
  auto c = clip();
  auto job = enqueue(c);
  control_exec(
      "CREATE TRIGGER refuse_completion BEFORE UPDATE OF state ON render_queue WHEN NEW.state = 'completed' "
      "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  exec->script = [&](const std::string&, const ProgressReporter&, const CancelCheck&) -> Result<JobOutcome> {
    return JobOutcome::completed("masters/a.mp4");
  };
  ASSERT_TRUE(engine->pump().has_value());
  const std::string message = "database error: disk is full";
  EXPECT_TRUE(logged("[tovra::queue][ERROR] render job " + job + " errored: " + message));
  EXPECT_EQ(q_text(job, "state"), "failed");
  EXPECT_EQ(q_text(job, "error_code"), "WORKER_ERROR");
  EXPECT_EQ(q_text(job, "error_message"), message);
  EXPECT_TRUE(sink->named("render://completed").empty());
  auto failed = sink->named("render://failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["errorCode"], "WORKER_ERROR");
  EXPECT_EQ(failed[0]["clipId"], c);
  // The clip does not stay "rendering": the failure reached the project database too.
  EXPECT_EQ(clip_status(c), "failed");
  EXPECT_EQ(render_state(c), "failed|0|-|WORKER_ERROR|" + message);
}

}  // namespace
}  // namespace tovra::queue::test

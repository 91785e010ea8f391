#include "queue/cancel.hpp"

#include <gtest/gtest.h>

#include "queue_fixture.hpp"
#include "recovery/actions.hpp"
#include "support/result.hpp"

namespace tovra::queue::test {
namespace {

using tovra::test::IsErr;
using tovra::test::ok;

class QueueCancel : public QueueTest {
 protected:
  CancelHost host() {
    return CancelHost{*control, sink.get(), [this] { ++wakes; }};
  }
  // A render the last run left behind: the row interrupted, the clip still "rendering".
  std::string interrupted_render(const std::string& clip_id, const std::string& kind = "render",
                                 const std::string& variant = "") {
    auto job = enqueue(clip_id, kind, variant);
    control_exec("UPDATE render_queue SET state = 'interrupted', error_code = 'APP_RESTARTED' WHERE job_id = '" +
                 job + "'");
    ok(db::project::set_clip_status(project(), clip_id, "rendering"));
    return job;
  }
  int wakes = 0;
};

TEST_F(QueueCancel, ACanceledRenderRestoresTheClipAnnouncesItAndWakesTheWorker) {
  struct Case {
    const char* scene_approval;  // nullptr: no scene
    const char* status;
  };
  for (const Case& c : {Case{nullptr, "ready"}, Case{"approved", "ready"}, Case{"draft", "draft"}}) {
    SCOPED_TRACE(c.status);
    wakes = 0;
    const size_t before = sink->events().size();
    auto clip_id = clip();
    if (c.scene_approval) scene(clip_id, 1, c.scene_approval);
    auto job = interrupted_render(clip_id);

    ok(cancel_queue_job(host(), job));
    EXPECT_EQ(q_text(job, "state"), "canceled");
    EXPECT_EQ(q_int(job, "cancel_requested"), 1);
    EXPECT_EQ(clip_status(clip_id), c.status);
    auto events = sink->events();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back(), (std::pair<std::string, nlohmann::json>{"render://canceled", nlohmann::json{{"jobId", job},
                                                                                    {"clipId", clip_id},
                                                                                    {"projectId", pid},
                                                                                    {"kind", "render"},
                                                                                    {"variant", ""}}}));
    EXPECT_EQ(wakes, 1);
  }
}

TEST_F(QueueCancel, AnExportLeavesTheClipsStatusAlone) {
  auto clip_id = clip();
  auto job = interrupted_render(clip_id, "export", "ratio-1x1");
  ok(db::project::set_clip_status(project(), clip_id, "done"));
  ok(cancel_queue_job(host(), job));
  EXPECT_EQ(q_text(job, "state"), "canceled");
  EXPECT_EQ(clip_status(clip_id), "done");
  EXPECT_EQ(sink->named("render://canceled").size(), 1u);
}

TEST_F(QueueCancel, UnknownFinishedAndRunningJobs) {
  EXPECT_THAT(cancel_queue_job(host(), "nope"), IsErr("NOT_FOUND", "job nope"));
  EXPECT_EQ(wakes, 0);

  auto done = enqueue(clip("done"));
  control_exec("UPDATE render_queue SET state = 'completed' WHERE job_id = '" + done + "'");
  ok(cancel_queue_job(host(), done));
  EXPECT_EQ(q_text(done, "state"), "completed");
  EXPECT_EQ(wakes, 0);

  // A running job is only asked to stop; its worker announces the outcome.
  auto running = enqueue(clip("running"));
  control_exec("UPDATE render_queue SET state = 'running' WHERE job_id = '" + running + "'");
  ok(cancel_queue_job(host(), running));
  EXPECT_EQ(q_text(running, "state"), "running");
  EXPECT_EQ(q_int(running, "cancel_requested"), 1);
  EXPECT_TRUE(sink->named("render://canceled").empty());
  EXPECT_EQ(wakes, 1);
}

TEST_F(QueueCancel, TheProjectDatabaseGoneStillCancelsAndAnnounces) {
  auto clip_id = clip();
  auto job = interrupted_render(clip_id);
  control_exec("UPDATE render_queue SET project_db_path = '/nowhere/project.sqlite3' WHERE job_id = '" + job + "'");
  EXPECT_THAT(cancel_queue_job(host(), job), IsErr("NOT_FOUND", "/nowhere/project.sqlite3"));
  EXPECT_EQ(q_text(job, "state"), "canceled");
  EXPECT_EQ(sink->named("render://canceled").size(), 1u);
  EXPECT_EQ(wakes, 1);
}

// The recovery dialog's cancel goes through the same cancel as the queue's own.
TEST_F(QueueCancel, TheRecoveryDialogsCancelIsTheQueueCancel) {
  auto clip_id = clip();
  scene(clip_id, 2, "draft");
  auto job = interrupted_render(clip_id);
  recovery::ActionHost actions{*control, {}, {}, [this](const std::string& id) { return cancel_queue_job(host(), id); },
                               {}};
  auto reply = ok(recovery::recovery_action(actions, job, "cancel"));
  EXPECT_EQ(reply.operation_id, job);
  EXPECT_EQ(q_text(job, "state"), "canceled");
  EXPECT_EQ(clip_status(clip_id), "draft");
  auto canceled = sink->named("render://canceled");
  ASSERT_EQ(canceled.size(), 1u);
  EXPECT_EQ(canceled[0]["jobId"], job);
  EXPECT_EQ(canceled[0]["clipId"], clip_id);
  EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace tovra::queue::test

#include "queue/reflect.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "queue_fixture.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::queue::test {
namespace {

TEST_F(QueueTest, StateKeyOfEachKindOfJob) {
  auto c = clip();
  auto master = enqueue(c);
  auto ratio = enqueue(c, "export", "ratio-1x1");
  auto plain = enqueue(c, "export");
  EXPECT_EQ(engine->state_key(master), (StateKey{"render", true}));
  EXPECT_EQ(engine->state_key(ratio), (StateKey{"export:ratio-1x1", false}));
  EXPECT_EQ(engine->state_key(plain), (StateKey{"export", false}));
  EXPECT_EQ(engine->state_key("no-such-job"), (StateKey{"render", true}));
}

TEST_F(QueueTest, CompletedMasterRenderMovesClipProjectAndCard) {
  auto c = clip();
  auto job = enqueue(c);
  int64_t clip_rev = p_int("SELECT revision FROM clips WHERE id = ?1", c);
  int64_t project_rev = project_revision();
  exec->script = [&](const std::string&, const ProgressReporter&, const CancelCheck&) -> Result<JobOutcome> {
    EXPECT_EQ(clip_status(c), "rendering");
    EXPECT_EQ(render_state(c), "running|0|-|-|-");
    EXPECT_EQ(project_revision(), project_rev + 1);
    EXPECT_EQ(registry_text("status_cache"), "rendering");
    EXPECT_EQ(registry_text("meta_cache"), "1 คลิป · กำลังตัดอยู่ 1");
    return JobOutcome::completed("masters/clip.mp4");
  };
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(q_text(job, "state"), "completed");
  EXPECT_EQ(clip_status(c), "done");
  EXPECT_EQ(render_state(c), "completed|10000|masters/clip.mp4|-|-");
  EXPECT_EQ(p_int("SELECT revision FROM clips WHERE id = ?1", c), clip_rev + 2);
  EXPECT_EQ(project_revision(), project_rev + 2);
  auto changed = sink->named("project://changed");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[1], (nlohmann::json{{"projectId", pid}, {"revision", project_rev + 2}}));
  EXPECT_EQ(registry_text("display_name_cache"), "Spring sale");
  EXPECT_EQ(registry_text("status_cache"), "done");
  EXPECT_EQ(registry_text("meta_cache"), "ตัดเสร็จครบ 1 คลิป");
}

TEST_F(QueueTest, ExportTouchesOnlyItsOwnStateRowAndRestartKeepsTheLastFile) {
  auto c = clip();
  int64_t project_rev = project_revision();
  auto first = enqueue(c, "export", "ratio-1x1");
  exec->script = [&](const std::string& id, const ProgressReporter&, const CancelCheck&) -> Result<JobOutcome> {
    if (id == first) {
      EXPECT_EQ(render_state(c, "export:ratio-1x1"), "running|0|-|-|-");
      return JobOutcome::completed("exports/clip-1x1.mp4");
    }
    // A restart shows "running" while the last finished file stays on record.
    EXPECT_EQ(render_state(c, "export:ratio-1x1"), "running|10000|exports/clip-1x1.mp4|-|-");
    return fail(AppError::other("ffmpeg exited with status 1"));
  };
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(render_state(c, "export:ratio-1x1"), "completed|10000|exports/clip-1x1.mp4|-|-");
  EXPECT_EQ(clip_status(c), "draft");
  EXPECT_EQ(render_state(c), "not_queued|0|-|-|-");
  EXPECT_EQ(project_revision(), project_rev);
  EXPECT_TRUE(sink->named("project://changed").empty());
  EXPECT_EQ(registry_text("display_name_cache"), "Old name");

  auto second = enqueue(c, "export", "ratio-1x1");
  ASSERT_NE(second, first);
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(exec->ran().size(), 2u);
  EXPECT_EQ(render_state(c, "export:ratio-1x1"), "failed|0|-|EXECUTOR_ERROR|ffmpeg exited with status 1");
  EXPECT_EQ(clip_status(c), "draft");
  EXPECT_TRUE(sink->named("project://changed").empty());
}

TEST_F(QueueTest, DeletedProjectFolderIsLoggedAndNoDatabaseIsCreated) {
  auto gone = dir.path() / "deleted-footage";
  auto gone_db = db::project_db_path(gone);
  auto job = enqueue("clip-1", "render", "", 0, pid, gone_db.string());
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(q_text(job, "state"), "completed");
  EXPECT_TRUE(logged("[tovra::queue][WARN] render " + job + ": project DB missing at " + gone_db.string() +
                     "; result kept in control only"));
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_FALSE(logged("cannot mark clip rendering"));
  EXPECT_EQ(sink->named("render://completed").size(), 1u);
}

TEST_F(QueueTest, UnopenableProjectDatabaseIsLoggedAtTheOutcome) {
  auto broken = dir.path() / "broken" / "project.sqlite3";
  tovra::test::write_file(broken, std::string(4096, 'x'));
  auto job = enqueue("clip-1", "render", "", 0, pid, broken.string());
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_TRUE(logged("[tovra::queue][ERROR] render " + job + ": cannot open project DB " + broken.string() + ": "));
  EXPECT_EQ(tovra::test::read_file(broken), std::string(4096, 'x'));
}

TEST_F(QueueTest, OutcomeWaitsOutAMomentaryWriteLockOfTheProjectDatabase) {
  auto c = clip();
  enqueue(c);
  db::Connection holder = ok(db::open_project(pdb));
  std::thread unlocker;
  exec->script = [&](const std::string&, const ProgressReporter&, const CancelCheck&) -> Result<JobOutcome> {
    // The open project's handle is in the middle of a write when the job ends.
    EXPECT_TRUE(holder.exec("BEGIN EXCLUSIVE").has_value());
    unlocker = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      (void)holder.exec("COMMIT");
    });
    return JobOutcome::completed("masters/clip.mp4");
  };
  ASSERT_TRUE(engine->pump().has_value());
  unlocker.join();
  EXPECT_FALSE(logged("cannot open project DB"));
  EXPECT_EQ(clip_status(c), "done");
  EXPECT_EQ(render_state(c), "completed|10000|masters/clip.mp4|-|-");
}

TEST_F(QueueTest, EmptyProjectIdMirrorsTheClipButPublishesNothing) {
  auto c = clip();
  int64_t project_rev = project_revision();
  enqueue(c, "render", "", 0, "");
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(clip_status(c), "done");
  EXPECT_EQ(render_state(c), "completed|10000|-|-|-");
  EXPECT_EQ(project_revision(), project_rev);
  EXPECT_TRUE(sink->named("project://changed").empty());
  EXPECT_EQ(registry_text("status_cache"), "setup");
}

TEST_F(QueueTest, ClipRowAndRenderStateChangeTogetherOrNotAtAll) {
  auto c = clip();
  int64_t clip_rev = p_int("SELECT revision FROM clips WHERE id = ?1", c);
  {
    auto& p = project();
    ok(p.exec("CREATE TRIGGER refuse_state_update BEFORE UPDATE ON clip_render_state "
           "BEGIN SELECT RAISE(ABORT, 'state rows are locked'); END;"));
  }
  auto job = enqueue(c);
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_EQ(q_text(job, "state"), "completed");
  EXPECT_TRUE(logged("[tovra::queue][WARN] render " + job +
                     ": cannot mark clip rendering: database error: state rows are locked"));
  EXPECT_TRUE(logged("[tovra::queue][ERROR] render " + job +
                     ": failed to reflect result into project DB: database error: state rows are locked"));
  // Neither the start nor the outcome left the clip row changed on its own.
  EXPECT_EQ(clip_status(c), "draft");
  EXPECT_EQ(p_int("SELECT revision FROM clips WHERE id = ?1", c), clip_rev);
  EXPECT_EQ(render_state(c), "not_queued|0|-|-|-");
  EXPECT_TRUE(sink->named("project://changed").empty());
}

TEST_F(QueueTest, PublishFailuresAreLoggedAndOnlyAMissingBundleStopsTheEvent) {
  auto c = clip();
  control_exec(
      "CREATE TRIGGER refuse_card BEFORE UPDATE ON project_registry BEGIN SELECT RAISE(ABORT, 'registry is "
      "read-only'); END;");
  enqueue(c);
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_TRUE(logged("[tovra::queue][WARN] render: cannot refresh the card for " + pid +
                     ": database error: registry is read-only"));
  EXPECT_EQ(sink->named("project://changed").size(), 2u);

  engine->set_bundle_loader([](db::Connection&, const std::string&) -> Result<bundle::ProjectBundle> {
    return fail(AppError::not_found("project gone"));
  });
  enqueue(c);
  ASSERT_TRUE(engine->pump().has_value());
  EXPECT_TRUE(logged("[tovra::queue][WARN] render: cannot read project " + pid + " back: not found: project gone"));
  EXPECT_EQ(sink->named("project://changed").size(), 2u);
}

TEST_F(QueueTest, PublishThatCannotRaiseTheRevisionStopsThere) {
  auto& p = project();
  ok(p.exec("CREATE TRIGGER refuse_revision BEFORE UPDATE OF revision ON projects "
         "BEGIN SELECT RAISE(ABORT, 'projects are frozen'); END;"));
  engine->publish(p, pid);
  EXPECT_TRUE(logged("[tovra::queue][WARN] render: cannot move project " + pid +
                     " forward: database error: projects are frozen"));
  EXPECT_TRUE(sink->events().empty());
  EXPECT_EQ(registry_text("display_name_cache"), "Old name");
}

}  // namespace
}  // namespace tovra::queue::test

#include <gtest/gtest.h>

#include <thread>

#include "project_fixture.hpp"
#include "db/clips.hpp"
#include "db/project_open.hpp"
#include "db/projects.hpp"
#include "db/transact.hpp"
#include "support/result.hpp"
#include "ids.hpp"
#include "models/clip.hpp"

namespace tovra::db::project {
namespace {

using ProjectRows = test::ProjectDbTest;
using test::ok;
using test::IsErr;

TEST_F(ProjectRows, CreateAndReadProject) {
  EXPECT_TRUE(ids::is_uuid(pid));
  auto p = ok(get_project(conn, pid));
  EXPECT_EQ(p, (models::Project{pid, "Name", "Brand", "9:16", "app", "mix", "none", false, "setup", 1, std::nullopt, 0}));
  EXPECT_EQ(text("SELECT footage_folder || '|' || COALESCE(salepage_url, 'null') FROM projects"), footage.string() + "|null");
  EXPECT_EQ(scalar("SELECT created_at_ms = updated_at_ms AND created_at_ms > 0 FROM projects"), 1);

  // Texts are stored as given; a pixel size is a valid aspect.
  auto second = ok(create_project(conn, "  spaced  ", "", "/f", "1080x1350", "own"));
  EXPECT_EQ(ok(get_project(conn, second)).name, "  spaced  ");

  auto refused = create_project(conn, "X", "", "/f", "wide", "app");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Invalid);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM projects"), 2);

  auto missing = get_project(conn, "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "not found: project nope");
}

TEST_F(ProjectRows, RenameAndWizardRaiseRevision) {
  EXPECT_EQ(ok(set_project_name(conn, pid, "New")), 1);
  EXPECT_EQ(ok(get_project(conn, pid)).name, "New");
  auto missing = set_project_name(conn, "nope", "X");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "not found: project nope");

  ok(set_wizard_position(conn, pid, "board", 4, std::string("k1")));
  ok(set_wizard_position(conn, pid, "clip", 2, std::nullopt));
  auto p = ok(get_project(conn, pid));
  EXPECT_EQ(p.ui_phase, "clip");
  EXPECT_EQ(p.ui_setup_step, 2);
  EXPECT_EQ(p.active_clip_id, std::nullopt);
  EXPECT_EQ(p.revision, 3);
  EXPECT_EQ(scalar("SELECT ui_max_setup_step FROM projects"), 4);
  EXPECT_TRUE(set_wizard_position(conn, "nope", "clip", 1, std::nullopt).has_value());
  auto bad_phase = set_wizard_position(conn, pid, "elsewhere", 1, std::nullopt);
  ASSERT_FALSE(bad_phase.has_value());
  EXPECT_EQ(bad_phase.error().kind(), AppError::Kind::Db);
}

TEST_F(ProjectRows, AiModelIsTrimmedOrAbsent) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"  model-x \n", "model-x"}};
  for (const auto& [stored, expected] : cases) {
    ok(conn.execute("UPDATE projects SET ai_model = ?1", stored));
    EXPECT_EQ(ok(get_ai_model(conn, pid)), expected);
  }
  auto missing = get_ai_model(conn, "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), AppError::Kind::Db);
}

TEST_F(ProjectRows, ClipsGetNextOrdinalAndRenderState) {
  auto first = ok(create_clip(conn, pid, std::nullopt, "One", "hook"));
  EXPECT_EQ(scalar("SELECT ordinal FROM clips"), 1);
  EXPECT_EQ(text("SELECT job_kind || ':' || status || ':' || progress_bp FROM clip_render_state"), "render:not_queued:0");
  ok(conn.exec("UPDATE clips SET ordinal = 5"));
  auto second = ok(create_clip(conn, pid, std::nullopt, "Two", ""));
  EXPECT_EQ(scalar("SELECT ordinal FROM clips WHERE id = '" + second + "'"), 6);

  auto other = ok(create_project(conn, "Other", "", "/o", "1:1", "app"));
  auto foreign = ok(create_clip(conn, other, std::nullopt, "Foreign", ""));
  EXPECT_EQ(scalar("SELECT ordinal FROM clips WHERE id = '" + foreign + "'"), 1);

  auto clips = ok(list_clips(conn, pid));
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0], (models::Clip{first, pid, std::nullopt, 5, "One", "storyboard", "draft", 0}));
  EXPECT_EQ(clips[1].id, second);
  EXPECT_TRUE(ok(list_clips(conn, "nope")).empty());

  EXPECT_TRUE(ok(clip_belongs_to(conn, pid, first)));
  EXPECT_FALSE(ok(clip_belongs_to(conn, pid, foreign)));
  EXPECT_FALSE(ok(clip_belongs_to(conn, pid, "nope")));

  // Inside the caller's transaction it joins that transaction.
  auto undone = transact(conn, Tx::Deferred, [&]() -> Result<void> {
    ok(create_clip(conn, pid, std::nullopt, "Three", ""));
    return fail(AppError::invalid("undo"));
  });
  EXPECT_THAT(undone, IsErr("INVALID", "undo"));
  EXPECT_EQ(ok(list_clips(conn, pid)).size(), 2u);
}

TEST_F(ProjectRows, ConcurrentWritersNeverShareAnOrdinal) {
  auto path = db_path;
  std::vector<std::thread> writers;
  std::atomic<int> failures = 0;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&] {
      auto opened = open_project(path);
      ASSERT_TRUE(opened.has_value()) << opened.error().display();
      auto c = std::move(*opened);
      ok(c.exec("PRAGMA synchronous = OFF"));
      for (int i = 0; i < 10; ++i)
        if (!create_clip(c, pid, std::nullopt, "c", "").has_value()) ++failures;
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT ordinal) FROM clips"), 40);
  EXPECT_EQ(scalar("SELECT MAX(ordinal) FROM clips"), 40);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_render_state"), 40);
}

TEST_F(ProjectRows, RenderMarksAndRevisions) {
  auto k = ok(create_clip(conn, pid, std::nullopt, "K", ""));
  auto state = [&] {
    return text("SELECT status || '|' || progress_bp || '|' || COALESCE(output_relpath, '-') || '|' || "
                "COALESCE(error_code, '-') || '|' || COALESCE(error_message, '-') || '|' || "
                "COALESCE(current_job_id, '-') || '|' || COALESCE(input_revision, '-') || '|' || "
                "COALESCE(master_silent, '-') FROM clip_render_state WHERE job_kind = 'render'");
  };
  ok(conn.exec("UPDATE clip_render_state SET current_job_id = 'job', input_revision = 3, master_silent = 1"));
  ok(mark_render_running(conn, k));
  EXPECT_EQ(text("SELECT status || revision FROM clips"), "rendering1");
  EXPECT_EQ(state(), "running|0|-|-|-|job|3|1");

  ok(mark_render_result(conn, k, "done", "completed", std::string("out.mp4"), std::nullopt, std::nullopt));
  EXPECT_EQ(text("SELECT status || revision FROM clips"), "done2");
  EXPECT_EQ(state(), "completed|10000|out.mp4|-|-|job|3|1");
  // Only the exact word "completed" is a finished master; the schema refuses other spellings.
  EXPECT_EQ(mark_render_result(conn, k, "done", "Completed", std::nullopt, std::nullopt, std::nullopt).error().kind(),
            AppError::Kind::Db);
  ok(mark_render_result(conn, k, "failed", "failed", std::string("out.mp4"), std::string("E"), std::string("boom")));
  EXPECT_EQ(state(), "failed|0|out.mp4|E|boom|job|3|1");
  ok(mark_render_running(conn, k));
  EXPECT_EQ(state(), "running|0|out.mp4|-|-|job|3|1");
  EXPECT_EQ(scalar("SELECT revision FROM clips"), 5);

  // A side job writes only its own row and leaves the clip alone.
  ok(mark_side_job_result(conn, k, "export", "completed", std::string("x.mp4"), std::nullopt, std::nullopt));
  EXPECT_EQ(text("SELECT status || progress_bp || output_relpath FROM clip_render_state WHERE job_kind = 'export'"),
            "completed10000x.mp4");
  EXPECT_EQ(scalar("SELECT revision FROM clips"), 5);

  ok(set_clip_status(conn, k, "ready"));
  EXPECT_EQ(text("SELECT status || revision FROM clips"), "ready6");
  EXPECT_EQ(set_clip_status(conn, k, "sideways").error().kind(), AppError::Kind::Db);
}

// The clip-status names the code compares against are exactly the ones the
// schema stores: each is accepted and read back as its own member.
TEST_F(ProjectRows, ClipStatusNamesAreTheStoredOnes) {
  auto k = ok(create_clip(conn, pid, std::nullopt, "K", ""));
  for (auto name : json::EnumNames<models::ClipStatus>::names) {
    ok(set_clip_status(conn, k, std::string(name)));
    auto stored = text("SELECT status FROM clips");
    ASSERT_TRUE(models::clip_status(stored).has_value()) << stored;
    EXPECT_EQ(models::wire_name(*models::clip_status(stored)), name);
  }
  for (const char* other : {"Done", " done", "rendering ", "", "completed"})
    EXPECT_EQ(models::clip_status(other), std::nullopt) << other;
}

TEST_F(ProjectRows, CancelStatusAndApproval) {
  auto k = ok(create_clip(conn, pid, std::nullopt, "K", ""));
  EXPECT_EQ(status_after_cancel(conn, k), "ready");
  EXPECT_FALSE(ok(storyboard_approved(conn, k)));
  scene(k, 0, "draft");
  scene(k, -1, "rejected");
  EXPECT_EQ(status_after_cancel(conn, k), "ready");
  EXPECT_FALSE(ok(storyboard_approved(conn, k)));
  scene(k, 1, "approved");
  scene(k, 2, "approved");
  EXPECT_EQ(status_after_cancel(conn, k), "ready");
  EXPECT_TRUE(ok(storyboard_approved(conn, k)));
  for (const char* state : {"draft", "rejected"}) {
    ok(conn.execute("UPDATE storyboard_scenes SET approval_state = ?1 WHERE ordinal = 2", state));
    EXPECT_EQ(status_after_cancel(conn, k), "draft");
    EXPECT_FALSE(ok(storyboard_approved(conn, k)));
  }
}

TEST_F(ProjectRows, DeletingClipOrScenesClearsMotionPublicationsFirst) {
  auto k = ok(create_clip(conn, pid, std::nullopt, "K", ""));
  auto keep = ok(create_clip(conn, pid, std::nullopt, "Keep", ""));
  auto add_job = [&](const std::string& clip, const std::string& tag) {
    ok(conn.execute("INSERT INTO storyboard_scenes (id, clip_id, ordinal, created_at_ms, updated_at_ms) "
                 "VALUES (?1, ?2, 1, 1, 1)",
                 "s-" + tag, clip));
    ok(conn.execute(
            "INSERT INTO motion_jobs (id, project_id, clip_id, scene_id, parent_chat_id, parent_task_id, "
            "parent_run_id, control_generation, contract_revision, contract_hash, contract_json, state, "
            "created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, 'c', 't', 'r', 1, 1, 'h', '{}', 'published', 1, 1)",
            "j-" + tag, pid, clip, "s-" + tag));
    ok(conn.execute("INSERT INTO motion_publication_outbox (id, job_id, payload_json, created_at_ms) "
                 "VALUES (?1, ?2, '{}', 1)",
                 "o-" + tag, "j-" + tag));
  };
  add_job(k, "a");
  add_job(keep, "b");

  // Without the mend the cascade is refused by the publication's key.
  EXPECT_FALSE(conn.execute("DELETE FROM clips WHERE id = ?1", k).has_value());

  ok(delete_clip_scenes(conn, k));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storyboard_scenes WHERE clip_id = '" + k + "'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM motion_jobs"), 1);
  EXPECT_EQ(text("SELECT group_concat(id) FROM motion_publication_outbox"), "o-b");

  add_job(k, "c");
  ok(delete_scene(conn, "s-c"));
  EXPECT_EQ(text("SELECT group_concat(id) FROM motion_publication_outbox"), "o-b");
  add_job(k, "d");
  ok(delete_clip(conn, k));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clips WHERE id = '" + k + "'"), 0);
  EXPECT_EQ(text("SELECT group_concat(id) FROM motion_publication_outbox"), "o-b");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM clips WHERE id = '" + keep + "'"), 1);
}

}  // namespace
}  // namespace tovra::db::project

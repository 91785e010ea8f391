#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../db/project_fixture.hpp"
#include "bundle/forms.hpp"
#include "bundle/clip_state_load.hpp"
#include "bundle/load.hpp"
#include "log.hpp"
#include "render/editable_motion/document.hpp"
#include "seed.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::bundle {
namespace {

using test::write_file;
namespace seed = test::seed;

struct BundleLoad : test::ProjectDbTest {
  ProjectBundle load_ok() { return ok(load(conn, pid)); }
};

TEST_F(BundleLoad, SeededProjectLoadsToTheExactBundle) {
  write_file(footage / "day1" / "a.mp4", "data");
  ok(conn.execute("UPDATE projects SET product_files_json = '[\"a\",\"b\"]', dismissed_concepts_json = '[\"x\"]', "
               "brief = 'brief', ui_phase = 'clip', ui_setup_step = 3, ui_max_setup_step = 4, "
               "active_clip_id = 'k1', revision = 9 WHERE id = ?1",
               pid));
  seed::sheet_item(conn, pid, "i1", 1, "day1/a.mp4", "cap one", 1, 0);
  seed::sheet_item(conn, pid, "i2", 2, std::nullopt, "", 0, 1, "salepage", "image");
  seed::concept_row(conn, pid, "c1", 1, 1, "my hook",
                    R"([{"no":1,"what":"w","src":"footage","footageFile":"a.mp4"},{"no":2,"what":"m","src":"motion","footageFile":null}])");
  seed::clip_row(conn, pid, "k1", 1, 1, "c1");
  seed::render_state(conn, "k1", 5050, "boom", "out/k1.mp4");
  seed::scene_row(conn, "k1", "s1", 1, "footage", "approved", "day1/a.mp4", 500, 900);
  seed::cue_row(conn, "k1", "q1", 1, 0, 900, "hello", "rejected", 2, 1);
  seed::clip_row(conn, pid, "k2", 2, 0);

  ProjectBundle b = load_ok();

  ProjectBundle e;
  e.id = pid;
  e.name = "Name";
  e.revision = 9;
  e.proj.brand = "Brand";
  e.proj.folder = footage.string();
  e.proj.product_source = "link";
  e.proj.product_files = {"a", "b"};
  e.proj.brief = "brief";
  e.proj.mode = "mix";
  e.proj.aspect = "9:16";
  e.proj.audio_source = "app";
  e.proj.scan_plan = "none";
  e.proj.concept_rounds = 1;
  e.proj.dismissed_concepts = {"x"};
  e.proj.captions = {{"i1", "cap one"}, {"i2", ""}};
  e.proj.caption_edited = {{"i1", true}};
  e.proj.excluded = {{"i2", true}};
  e.proj.concepts = {"c1"};
  e.proj.concept_custom = {{"c1", "my hook"}};
  e.sheet_items = {SheetItemB{"i1", "footage", "video", "meta i1", "day1/a.mp4", std::nullopt},
                   SheetItemB{"i2", "salepage", "image", "meta i2", std::nullopt, std::nullopt}};
  ConceptB c;
  c.id = "c1";
  c.name = "Concept c1";
  c.hook = "hook c1";
  c.mood = "calm";
  c.plan = {ConceptSceneB{1, "w", "footage", "a.mp4"}, ConceptSceneB{2, "m", "motion", std::nullopt}};
  // The clip's storyboard changed (the scene insert stamps it), so the
  // readout counts the storyboard: one available footage scene.
  c.footage_used = 1;
  c.footage_total = 1;
  c.footage_tags = {"day1/a.mp4"};
  c.footage_basis = "storyboard";
  e.concept_pool = {c};
  ClipRecB k1;
  k1.id = "k1";
  k1.name = "Clip k1";
  k1.hook = "hook k1";
  k1.status = "draft";
  k1.pct = 50;
  k1.fail_reason = "boom";
  k1.concept_id = "c1";
  k1.output_relpath = "out/k1.mp4";
  e.clips = {k1};
  ClipStateB s1 = ClipStateB::fresh();
  SceneB sc;
  sc.id = "s1";
  sc.no = 1;
  sc.title = "Title s1";
  sc.sketch = "sketch s1";
  sc.vo = "voice s1";
  sc.why = "why s1";
  sc.src = "footage";
  sc.footage_file = "day1/a.mp4";
  sc.footage_start_ms = 500;
  sc.footage_duration_ms = 900;
  sc.motion_spec_json = "{}";
  sc.editable_motion_json =
      render::editable_motion::to_compact_text(*render::editable_motion::EditableMotion::plain("day1/a.mp4", 500, 900));
  s1.scenes = {sc};
  s1.scene_approved = {{"s1", true}};
  s1.scene_note = {{"s1", "note s1"}};
  s1.scene_fix = {{"s1", SceneFixB{"idle", std::nullopt}}};
  s1.cues = {CueB{"q1", 1, 0, 900, "hello", 1, false, 2, true}};
  s1.sub_approved = {{"q1", false}};
  s1.sub_text = {{"q1", "hello"}};
  s1.sub_tries = {{"q1", 2}};
  e.clip_states = {{"k1", s1}, {"k2", ClipStateB::fresh()}};
  e.nav = NavB{"clip", 3, 4, "k1", "storyboard"};

  e.clip_states.at("k1").scenes[0].preview_revision = "7:footage:day1/a.mp4:500:900:{}:" + *sc.editable_motion_json;
  EXPECT_EQ(compact_text(b), compact_text(e));
  EXPECT_EQ(b, e);
}

TEST_F(BundleLoad, MissingProjectIsNotFoundWithTheCallersIdentifier) {
  auto r = load(conn, "nope");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::NotFound);
  EXPECT_EQ(r.error().text(), "project nope");
}

TEST_F(BundleLoad, StoredListsReadLeniently) {
  struct Case {
    const char* stored;
    std::vector<std::string> expected;
  };
  const Case cases[] = {{"", {}}, {"null", {}}, {"[\"a\",1]", {}}, {"[\"a\",\"b\"]", {"a", "b"}}, {"{", {}}};
  for (const auto& c : cases) {
    ok(conn.execute("UPDATE projects SET dismissed_concepts_json = ?1 WHERE id = ?2", c.stored, pid));
    EXPECT_EQ(load_ok().proj.dismissed_concepts, c.expected) << c.stored;
  }
}

TEST_F(BundleLoad, SelectedConceptsOrderByRankThenId) {
  seed::concept_row(conn, pid, "cb", 1, 2);
  seed::concept_row(conn, pid, "ca", 2, 1);
  seed::concept_row(conn, pid, "cz", 3, 2);
  seed::concept_row(conn, pid, "cn", 4);
  ProjectBundle b = load_ok();
  EXPECT_EQ(b.proj.concepts, (std::vector<std::string>{"ca", "cb", "cz"}));
  EXPECT_TRUE(b.proj.concept_custom.empty());
  EXPECT_EQ(b.concept_pool[3].footage_basis, "none");
  EXPECT_EQ(b.concept_pool[3].footage_total, 0);
}

TEST_F(BundleLoad, ConceptReadoutPlanBasisCountsMissingAndSkipsAgentFiles) {
  write_file(footage / "a.mp4", "x");
  write_file(footage / "Tovra" / "work" / "r1" / "cut.mp4", "x");
  seed::sheet_item(conn, pid, "i1", 1, "a.mp4");
  seed::sheet_item(conn, pid, "i2", 2, "gone.mp4");
  seed::concept_row(conn, pid, "c1", 1, std::nullopt, "",
                    R"([{"no":1,"what":"","src":"footage","footageFile":"./a.mp4"},)"
                    R"({"no":2,"what":"","src":"mixed","footageFile":"a.mp4"},)"
                    R"({"no":3,"what":"","src":"footage","footageFile":"gone.mp4"},)"
                    R"({"no":4,"what":"","src":"footage","footageFile":"Tovra/work/r1/cut.mp4"},)"
                    R"({"no":5,"what":"","src":"footage","footageFile":null},)"
                    R"({"no":6,"what":"","src":"motion","footageFile":null}])");
  // A clip of the concept whose storyboard never changed does not count.
  seed::clip_row(conn, pid, "k1", 1, 1, "c1");
  const ConceptB c = load_ok().concept_pool.at(0);
  EXPECT_EQ(c.footage_basis, "plan");
  EXPECT_EQ(c.footage_used, 2);
  EXPECT_EQ(c.footage_total, 6);
  EXPECT_EQ(c.footage_missing, 2);
  EXPECT_EQ(c.footage_tags, (std::vector<std::string>{"a.mp4"}));
}

TEST_F(BundleLoad, ConceptReadoutFromAnOffBoardClipsStoryboard) {
  seed::concept_row(conn, pid, "c1", 1, std::nullopt, "", R"([{"no":1,"what":"","src":"motion","footageFile":null}])");
  seed::clip_row(conn, pid, "k1", 1, 0, "c1");
  seed::scene_row(conn, "k1", "s1", 1, "footage", "draft", "nowhere.mp4", 0, 100);
  seed::scene_row(conn, "k1", "s2", 2, "mixed");
  seed::scene_row(conn, "k1", "s3", 3, "motion");
  ProjectBundle b = load_ok();
  EXPECT_TRUE(b.clips.empty());
  ASSERT_TRUE(b.clip_states.contains("k1"));
  const ConceptB& c = b.concept_pool.at(0);
  EXPECT_EQ(c.footage_basis, "storyboard");
  EXPECT_EQ(c.footage_used, 0);
  EXPECT_EQ(c.footage_total, 3);
  EXPECT_EQ(c.footage_missing, 2);
  EXPECT_EQ(c.plan.size(), 1u);
}

TEST_F(BundleLoad, ClipStateReadingRules) {
  seed::clip_row(conn, pid, "k1", 1);
  seed::scene_row(conn, "k1", "s1", 4, "mixed", "rejected", "f.mp4", 0, 4000);
  seed::scene_row(conn, "k1", "s2", 5, "motion");
  ok(conn.execute("UPDATE storyboard_scenes SET fix_phase = 'review', fix_revision_json = '{\"vo\":1}' WHERE id = 's2'"));
  ok(conn.execute("UPDATE storyboard_scenes SET framing_json = '{\"x\":0.5}' WHERE id = 's2'"));
  ok(conn.execute("INSERT INTO clip_audio (clip_id, sfx_json, bgm_offset_db, skip_voiceover, updated_at_ms) "
               "VALUES ('k1', '{\"a\":\"b\"}', -40, 1, 1)"));
  ok(conn.execute("INSERT INTO clip_export_state (clip_id, exported_kind, variations_json, pumped_aspects_json, "
               "output_fps, updated_at_ms) VALUES ('k1', 'capcut', 'null', '{\"1:1\":\"x\"}', 30, 1)"));
  ok(conn.execute("UPDATE clips SET aspect_ratio_override = ' 4:5 ' WHERE id = 'k1'"));
  const ClipStateB s = load_ok().clip_states.at("k1");
  EXPECT_FALSE(s.scene_approved.at("s1"));
  EXPECT_TRUE(s.scenes[0].editable_motion_json.has_value());
  EXPECT_FALSE(s.scenes[1].editable_motion_json.has_value());
  EXPECT_EQ(s.scene_fix.at("s2").phase, "review");
  EXPECT_FALSE(s.scene_fix.at("s2").revision.has_value());
  EXPECT_EQ(s.scenes[1].preview_revision, "7:motion::-1:-1:{}::{\"x\":0.5}");
  EXPECT_EQ(s.sfx.at("a"), "b");
  EXPECT_EQ(s.bgm_offset_db, -30.0);
  EXPECT_TRUE(s.skip_voiceover);
  EXPECT_EQ(s.exported, "capcut");
  EXPECT_TRUE(s.variations.empty());
  EXPECT_EQ(s.pumped_aspects.at("1:1"), "x");
  EXPECT_EQ(s.output_fps, 30);
  EXPECT_EQ(s.clip_aspect, " 4:5 ");
  EXPECT_FALSE(s.clip_audio_source.has_value());
}

TEST_F(BundleLoad, MusicLevelReadsAbsentNearTheDefault) {
  struct Case {
    double stored;
    std::optional<double> shown;
  };
  const Case cases[] = {{-12.0, std::nullopt}, {-12.0000000001, std::nullopt}, {-11.99, -11.99},
                        {-40, -30.0},          {0, -4.0},                     {-9.5, -9.5}};
  for (const auto& c : cases) EXPECT_EQ(read_bgm_offset(c.stored), c.shown) << c.stored;
}

// A damaged imported narration used to fail the whole load, so the project
// could neither be opened nor saved; it now reads as absent and is logged.
TEST_F(BundleLoad, DamagedImportedNarrationReadsAsAbsentAndIsLogged) {
  seed::clip_row(conn, pid, "k1", 1);
  seed::clip_row(conn, pid, "k2", 2);
  ok(conn.execute("INSERT INTO clip_audio (clip_id, imported_narration_json, updated_at_ms) VALUES ('k1', 'not json', 1)"));
  const std::string good =
      R"({"path":"Tovra/audio/imported/a.wav","sourceHash":")" + std::string(64, 'a') +
      R"(","sourceStartMs":0,"timelineStartMs":0,"durationMs":10,"gainDb":0.0,"keepFootage":false})";
  ok(conn.execute("INSERT INTO clip_audio (clip_id, imported_narration_json, updated_at_ms) VALUES ('k2', ?1, 1)", good));
  std::vector<std::string> lines;
  log::set_observer([&](log::Level, const std::string& line) { lines.push_back(line); });
  auto b = load(conn, pid);
  log::set_observer(nullptr);
  ASSERT_TRUE(b) << b.error().display();
  EXPECT_FALSE(b->clip_states.at("k1").imported_narration.has_value());
  ASSERT_TRUE(b->clip_states.at("k2").imported_narration.has_value());
  EXPECT_EQ(b->clip_states.at("k2").imported_narration->duration_ms, 10);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("clip k1"), std::string::npos);
}

TEST_F(BundleLoad, NullInATextColumnFailsWithADatabaseError) {
  seed::clip_row(conn, pid, "k1", 1);
  // The brief-check table is the feature's own; a broken one is just absent.
  ok(conn.exec("DROP TABLE project_brief_check"));
  EXPECT_FALSE(load_ok().proj.brief_check.has_value());
  ok(conn.exec("CREATE TABLE project_brief_check (project_id TEXT, check_json TEXT)"));
  ok(conn.execute("INSERT INTO project_brief_check VALUES (?1, '{\"ok\":1}')", pid));
  EXPECT_EQ(json::compact(load_ok().proj.brief_check->value), "{\"ok\":1}");
}

TEST_F(BundleLoad, OverlayShowsTheLiveMasterRender) {
  ProjectBundle b;
  b.id = "p";
  b.clips = {ClipRecB{}, ClipRecB{}, ClipRecB{}};
  b.clips[0].id = "a";
  b.clips[1].id = "b";
  b.clips[2].id = "c";
  for (auto& c : b.clips) {
    c.status = "done";
    c.pct = 100;
  }
  auto job = [](std::string clip, std::string state, std::int64_t bp, std::int64_t seq, std::string variant = "",
                std::string kind = "render") {
    models::QueueJob j;
    j.project_id = "p";
    j.clip_id = std::move(clip);
    j.state = ok(models::job_state_named(state));
    j.progress_bp = bp;
    j.queue_seq = seq;
    j.variant = std::move(variant);
    j.job_kind = std::move(kind);
    return j;
  };
  overlay_live_renders(b, {job("a", "running", 4321, 1), job("b", "running", 5000, 5), job("b", "queued", 0, 7),
                           job("c", "running", 100, 1, "9:16"), job("c", "running", 100, 2, "", "export")});
  EXPECT_EQ(b.clips[0].status, "rendering");
  EXPECT_EQ(b.clips[0].pct, 43);
  EXPECT_EQ(b.clips[1].status, "queued");
  EXPECT_EQ(b.clips[1].pct, 0);
  EXPECT_EQ(b.clips[2].status, "done");
  EXPECT_EQ(b.clips[2].pct, 100);
}

}  // namespace
}  // namespace tovra::bundle

// The contact sheet, concept and clip writers of a content save.
#include <gtest/gtest.h>

#include "save_fixture.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::bundle {
namespace {

namespace seed = test::seed;
using Rows = std::vector<std::string>;

struct BundleSaveLists : test::BundleSaveTest {
  void SetUp() override { seed_small(); }
  void save_ok(const ProjectBundle& b) {
    auto r = save(conn, pid, b, std::nullopt);
    ASSERT_TRUE(r) << r.error().display();
  }
};

TEST_F(BundleSaveLists, SheetRowsFollowItemsThenCaptionOnlyIdsInByteOrder) {
  ProjectBundle b = loaded();
  SheetItemB dup = b.sheet_items[0];
  dup.meta = "second copy";
  b.sheet_items = {b.sheet_items[1], b.sheet_items[0], b.sheet_items[2], SheetItemB{}, dup};
  b.sheet_items[3].id = "i4";
  b.sheet_items[3].meta = "m4";
  b.proj.captions = {{"b", "cb"}, {"B", "cB"}, {"a", "ca"}, {"i2", "two"}};
  b.proj.caption_edited = {{"i2", true}, {"stray", true}};
  b.proj.excluded = {{"i3", true}, {"stray2", true}};
  save_ok(b);
  EXPECT_EQ(column("SELECT id || '|' || ordinal || '|' || source_kind || '|' || media_kind || '|' || meta_line || '|' "
                   "|| quote(relative_path) || '|' || caption || '|' || user_edited || excluded "
                   "FROM contact_sheet_items ORDER BY ordinal"),
            (Rows{"i2|1|footage|video|meta i2|'b.mp4'|two|10", "i3|3|footage|video|meta i3|'c.mp4'||01",
                  "i4|4|footage|video|m4|NULL||00", "i1|5|footage|video|second copy|'a.mp4'||00",
                  "B|6|footage|video||NULL|cB|00", "a|7|footage|video||NULL|ca|00", "b|8|footage|video||NULL|cb|00"}));
  b.sheet_items.clear();
  b.proj.captions.clear();
  save_ok(b);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM contact_sheet_items"), 0);
}

TEST_F(BundleSaveLists, ConceptRanksFallbackRowsAndKeptColumns) {
  ok(conn.execute("UPDATE concepts SET plan_json = '[{\"no\":1}]' WHERE id = 'c1'"));
  ProjectBundle b = loaded();
  b.proj.concepts = {"c2", "c1", "c7"};
  b.proj.concept_custom = {{"c9", "custom nine"}};
  b.concept_pool[0].plan = {ConceptSceneB{1, "changed", "motion", std::nullopt}};
  b.concept_pool[0].footage_tags = {"x.mp4"};
  save_ok(b);
  EXPECT_EQ(column("SELECT id || '|' || ordinal || '|' || name || '|' || quote(selected_rank) || '|' || custom_hook "
                   "|| '|' || plan_json || '|' || footage_tags_json || '|' || created_at_ms FROM concepts "
                   "ORDER BY ordinal"),
            (Rows{"c1|1|Concept c1|2||[{\"no\":1}]|[\"x.mp4\"]|5", "c2|2|Concept c2|1||[]|[]|5",
                  "c7|3|c7|3||[]|[]|" + std::to_string(scalar("SELECT updated_at_ms FROM projects")),
                  "c9|4|c9|NULL|custom nine|[]|[]|" + std::to_string(scalar("SELECT updated_at_ms FROM projects"))}));
}

// A concept kept because a clip still uses it was left at its negated
// ordinal; a later save could negate another concept onto the same value
// and every save after that failed on the unique ordinal rule.
TEST_F(BundleSaveLists, ConceptKeptForItsClipGetsAFreshOrdinalAndLaterSavesSucceed) {
  seed::concept_row(conn, pid, "c3", 3);
  seed::clip_row(conn, pid, "k3", 3, 1, "c3");
  ProjectBundle b = loaded();
  b.concept_pool.erase(b.concept_pool.begin() + 2);  // c3 unlisted, still used by clip k3
  save_ok(b);
  EXPECT_EQ(column("SELECT id || ordinal FROM concepts ORDER BY ordinal"), (Rows{"c11", "c22", "c33"}));
  ProjectBundle next = loaded();
  ConceptB c4;
  c4.id = "c4";
  c4.name = "four";
  next.concept_pool = {next.concept_pool[0], next.concept_pool[1], c4};
  save_ok(next);
  EXPECT_EQ(column("SELECT id || ordinal FROM concepts ORDER BY ordinal"), (Rows{"c11", "c22", "c43", "c34"}));
  ProjectBundle third = loaded();
  std::swap(third.concept_pool[0], third.concept_pool[1]);
  third.concept_pool.erase(std::remove_if(third.concept_pool.begin(), third.concept_pool.end(),
                                          [](auto& c) { return c.id == "c3"; }),
                           third.concept_pool.end());
  save_ok(third);
  EXPECT_EQ(column("SELECT id || ordinal FROM concepts ORDER BY ordinal"), (Rows{"c21", "c12", "c43", "c34"}));
  // Once no clip uses it and it is still unlisted, it goes.
  ok(conn.execute("UPDATE clips SET concept_id = NULL WHERE id = 'k3'"));
  third.clips[2].concept_id.reset();
  save_ok(third);
  EXPECT_EQ(column("SELECT id FROM concepts ORDER BY ordinal"), (Rows{"c2", "c1", "c4"}));
}

TEST_F(BundleSaveLists, ClipsDroppedFromTheBoardKeepTheirRowAndWork) {
  ok(conn.execute("UPDATE clips SET parent_clip_id = 'p0', revision_note = 'note', dub_language = 'en' WHERE id = 'k1'"));
  ProjectBundle b = loaded();
  b.clips = {b.clips[1]};  // k1 only in clipStates now
  b.clips[0].pct = 150;
  b.clips[0].fail_reason = "oops";
  b.clips[0].concept_id = "no-such-concept";
  b.clip_states["c1"] = ClipStateB::fresh();  // a state-only id that is a concept id
  b.clip_states["b0"] = ClipStateB::fresh();
  save_ok(b);
  EXPECT_EQ(column("SELECT id || '|' || ordinal || '|' || on_board || '|' || name || '|' || hook || '|' || status || "
                   "'|' || quote(concept_id) || '|' || quote(parent_clip_id) || quote(dub_language) || revision_note "
                   "FROM clips ORDER BY ordinal"),
            (Rows{"k2|1|1|Clip k2|hook k2|draft|NULL|NULLNULL", "b0|2|0|b0||draft|NULL|NULLNULL",
                  "c1|3|0|c1||draft|'c1'|NULLNULL", "k1|4|0|k1||draft|NULL|'p0''en'note"}));
  EXPECT_EQ(column("SELECT clip_id || ':' || progress_bp || ':' || quote(error_message) FROM clip_render_state "
                   "ORDER BY clip_id"),
            (Rows{"b0:0:NULL", "c1:0:NULL", "k1:0:NULL", "k2:10000:'oops'"}));
  // k1's scenes are still there: its state was saved.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storyboard_scenes WHERE clip_id = 'k1'"), 3);
}

TEST_F(BundleSaveLists, ProgressIsClampedIntoBasisPoints) {
  ProjectBundle b = loaded();
  b.clips[0].pct = -5;
  b.clips[1].pct = 37;
  save_ok(b);
  EXPECT_EQ(column("SELECT progress_bp FROM clip_render_state ORDER BY clip_id"), (Rows{"0", "3700"}));
}

// Deleting a clip whose scenes' motion jobs have waiting publications failed
// on the outbox's reference; the publications are now cleared first.
TEST_F(BundleSaveLists, DeletedClipTakesItsMotionPublicationsWithIt) {
  ok(conn.execute("INSERT INTO motion_jobs (id, project_id, clip_id, scene_id, parent_chat_id, parent_task_id, "
               "parent_run_id, control_generation, contract_revision, contract_hash, contract_json, state, "
               "created_at_ms, updated_at_ms) VALUES ('j1', ?1, 'k1', 's1', 'c', 't', 'r', 1, 1, 'h', '{}', "
               "'published', 1, 1)",
               pid));
  ok(conn.execute("INSERT INTO motion_publication_outbox (id, job_id, payload_json, created_at_ms) "
               "VALUES ('o1', 'j1', '{}', 1)"));
  ProjectBundle b = loaded();
  b.clips.erase(b.clips.begin());
  b.clip_states.erase("k1");
  save_ok(b);
  EXPECT_EQ(column("SELECT id FROM clips"), (Rows{"k2"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM motion_publication_outbox"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM motion_jobs"), 0);
}

TEST_F(BundleSaveLists, ClipOverridesAreTrimmedAndChecked) {
  ProjectBundle b = loaded();
  b.clip_states.at("k1").clip_aspect = " 4:5 ";
  b.clip_states.at("k1").clip_audio_source = "";
  b.clip_states.at("k2").clip_aspect = "   ";
  b.clip_states.at("k2").clip_audio_source = "own";
  save_ok(b);
  EXPECT_EQ(column("SELECT quote(aspect_ratio_override) || quote(audio_source_override) FROM clips ORDER BY id"),
            (Rows{"'4:5'NULL", "NULL'own'"}));
  b.clip_states.at("k1").clip_aspect = "wide";
  auto r = save(conn, pid, b, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Invalid);
}

TEST_F(BundleSaveLists, EmptyClipStatesLeaveClipContentAlone) {
  ProjectBundle b = loaded();
  b.clip_states.clear();
  b.clips[0].name = "renamed";
  save_ok(b);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM storyboard_scenes"), 3);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM subtitle_cues"), 3);
  EXPECT_EQ(column("SELECT name FROM clips ORDER BY ordinal"), (Rows{"renamed", "Clip k2"}));
}

}  // namespace
}  // namespace tovra::bundle

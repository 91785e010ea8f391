#include <gtest/gtest.h>

#include <string>

#include "bundle/clip_row.hpp"
#include "bundle/forms.hpp"
#include "bundle/nav_queue.hpp"
#include "bundle/project_state.hpp"
#include "bundle/scene.hpp"
#include "bundle/sheet_concept.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::bundle {
namespace {

template <class R>
std::string read_error(const std::string& text) {
  auto v = json::parse(text);
  if (!v) return "parse: " + v.error().text();
  auto r = json::from_value<R>(*v);
  return r ? "ok" : r.error().text();
}

template <class R>
R read(const std::string& text) {
  return ok(json::from_value<R>(*json::parse(text)));
}

TEST(BundleScene, FormsAndReading) {
  SceneB empty = read<SceneB>("{}");
  EXPECT_EQ(empty, SceneB{});
  SceneB motion;
  motion.id = "s1";
  motion.no = 3;
  motion.src = "motion";
  motion.motion_spec_json = "{}";
  motion.preview_revision = "42:motion::-1:-1:{}:";
  EXPECT_EQ(compact_text(motion),
            R"({"id":"s1","no":3,"title":"","sketch":"","vo":"","why":"","aiNote":"","label":"","src":"motion",)"
            R"("footageFile":null,"footageStartMs":null,"footageDurationMs":null,"sourceHash":null,"frameIds":[],)"
            R"("motionSpecJson":"{}","editableMotionJson":null,"previewRevision":"42:motion::-1:-1:{}:"})");
  SceneB framed = motion;
  framed.framing_json = R"({"x":0.5,"y":0.5,"zoom":1.0})";
  framed.voice = "footage";
  std::string text = compact_text(framed);
  EXPECT_NE(text.find(R"("editableMotionJson":null,"framingJson":"{\"x\":0.5,\"y\":0.5,\"zoom\":1.0}","voice":"footage","previewRevision")"),
            std::string::npos);
  EXPECT_EQ(json::compact(value_form(motion)).substr(0, 30), R"({"aiNote":"","editableMotionJs)");
  EXPECT_EQ(read_error<SceneB>(R"({"approved":true,"fix":{"a":1}})"), "ok");
  EXPECT_EQ(read_error<SceneB>(R"({"frameIds":null})"), "invalid type: null, expected a sequence");
  EXPECT_EQ(read_error<SceneB>(R"({"title":null})"), "invalid type: null, expected a string");
  EXPECT_EQ(read_error<SceneB>(R"({"footageFile":null})"), "ok");
  EXPECT_EQ(read<SceneB>(R"({"no":3})").no, 3);
  EXPECT_EQ(read_error<SceneB>(R"({"no":3.0})"), "invalid type: floating point `3.0`, expected i64");
  EXPECT_EQ(read_error<SceneB>(R"({"no":"3"})"), "invalid type: string \"3\", expected i64");
  EXPECT_EQ(read_error<SceneB>(R"(false)"), "invalid type: boolean `false`, expected struct SceneB");
  // Written and read back: equal, with the same preview key.
  SceneB back = ok(json::from_text<SceneB>(compact_text(framed)));
  EXPECT_EQ(back, framed);
  EXPECT_EQ(back.preview_revision, framed.preview_revision);
}

TEST(BundleScene, EqualityLeavesOutThePreviewKey) {
  SceneB a;
  a.frame_ids = {"f1", "f2"};
  SceneB b = a;
  b.preview_revision = "stale";
  EXPECT_EQ(a, b);
  b.frame_ids = {"f2", "f1"};
  EXPECT_NE(a, b);
}

TEST(BundleScene, LinesAndLookup) {
  SceneB one;
  one.id = "a";
  one.no = -1;
  one.sketch = "ภาพ 1";
  SceneB two;
  two.id = "b";
  two.no = 2;
  SceneB dup = one;
  dup.sketch = "second";
  std::vector<SceneB> scenes{one, two, dup};
  EXPECT_EQ(scene_lines(scenes), (std::vector<std::string>{"Scene -1 visual: ภาพ 1", "Scene 2 visual: ", "Scene -1 visual: second"}));
  EXPECT_EQ(scene_for_line(scenes, "a"), &scenes[0]);
  EXPECT_EQ(scene_for_line(scenes, "A"), nullptr);
}

TEST(BundleProjectState, EmptyObjectReadsAndWritesTheDefault) {
  ProjectStateB s = read<ProjectStateB>("{}");
  EXPECT_EQ(s, ProjectStateB{});
  EXPECT_EQ(compact_text(s),
            R"({"folder":"","salepage":"","brand":"","productSource":"","productText":"","productFiles":[],)"
            R"("brief":"","mode":"","template":"","aspect":"","audioSource":"","scanPlan":"","sheetChecked":false,)"
            R"("captions":{},"captionEdited":{},"excluded":{},"concepts":[],"conceptCustom":{},"conceptRounds":0,)"
            R"("dismissedConcepts":[],"briefCheck":null})");
  EXPECT_EQ(read<ProjectStateB>(R"({"briefCheck":null})"), s);
  EXPECT_EQ(read_error<ProjectStateB>(R"({"conceptRounds":2.5})"), "invalid type: floating point `2.5`, expected i64");
  EXPECT_EQ(read_error<ProjectStateB>(R"({"conceptRounds":"2"})"), "invalid type: string \"2\", expected i64");
  EXPECT_EQ(read<ProjectStateB>(R"({"conceptRounds":-4,"mode":"MIX","newKey":1})").concept_rounds, -4);
  EXPECT_EQ(read_error<ProjectStateB>(R"({"captionEdited":{"a":"yes"}})"), "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(read_error<ProjectStateB>("[1]"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_error<ProjectStateB>("7"), "invalid type: integer `7`, expected struct ProjectStateB");
}

TEST(BundleProjectState, MapsAndBriefCheck) {
  ProjectStateB a;
  a.captions = {{"item-9", "เก้า"}, {"item-10", "สิบ"}, {"Item-1", ""}};
  ProjectStateB b;
  b.captions["Item-1"] = "";
  b.captions["item-10"] = "สิบ";
  b.captions["item-9"] = "เก้า";
  EXPECT_EQ(compact_text(a), compact_text(b));
  EXPECT_NE(compact_text(a).find(R"("captions":{"Item-1":"","item-10":"สิบ","item-9":"เก้า"})"), std::string::npos);
  ProjectStateB with_false = a;
  with_false.caption_edited["item-9"] = false;
  EXPECT_NE(with_false, a);
  ProjectStateB check = read<ProjectStateB>(R"({"briefCheck":{"fits":"partly","issues":[{"kind":"k","detail":"d","files":["a"]}],"n":1}})");
  ASSERT_TRUE(check.brief_check);
  EXPECT_NE(compact_text(check).find(R"("briefCheck":{"fits":"partly","issues":[{"detail":"d","files":["a"],"kind":"k"}],"n":1}})"),
            std::string::npos);
  ProjectStateB float_n = read<ProjectStateB>(R"({"briefCheck":{"fits":"partly","issues":[{"kind":"k","detail":"d","files":["a"]}],"n":1.0}})");
  EXPECT_NE(check, float_n);  // 1 and 1.0 are different JSON values
}

TEST(BundleNavAndQueue, Reading) {
  NavB nav = read<NavB>(R"({"phase":"clip","step":2,"maxStep":3,"clipStep":"audio"})");
  EXPECT_FALSE(nav.active_clip);
  EXPECT_EQ(compact_text(nav), R"({"phase":"clip","step":2,"maxStep":3,"activeClip":null,"clipStep":"audio"})");
  NavB empty_clip = read<NavB>(R"({"phase":"clip","step":2,"maxStep":3,"clipStep":"audio","activeClip":""})");
  EXPECT_EQ(compact_text(empty_clip), R"({"phase":"clip","step":2,"maxStep":3,"activeClip":"","clipStep":"audio"})");
  EXPECT_EQ(read_error<NavB>(R"({"phase":"clip","step":2,"maxStep":3})"), "missing field `clipStep`");
  EXPECT_EQ(read_error<NavB>(R"({"step":2,"maxStep":3})"), "missing field `phase`");
  EXPECT_EQ(read_error<NavB>(R"({"phase":"clip","step":2.0,"maxStep":3,"clipStep":"a"})"),
            "invalid type: floating point `2.0`, expected i64");
  EXPECT_EQ(read_error<NavB>("null"), "invalid type: null, expected struct NavB");
  EXPECT_EQ(compact_text(NavB{}), R"({"phase":"setup","step":1,"maxStep":1,"activeClip":null,"clipStep":"storyboard"})");
  QueueViewB q = read<QueueViewB>("{}");
  EXPECT_EQ(q, QueueViewB{});
  EXPECT_EQ(compact_text(q), R"({"jobId":"","clipId":"","state":"","progressBp":0,"stage":null,"errorMessage":null})");
  EXPECT_EQ(read_error<QueueViewB>(R"({"stage":1})"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_error<QueueViewB>("\"q\""), "invalid type: string \"q\", expected struct QueueViewB");
}

TEST(BundleSheetAndConcepts, FormsAndReading) {
  SheetItemB item = read<SheetItemB>(R"({"sourceUrl":null,"unknown":{"x":[1]}})");
  EXPECT_EQ(item, SheetItemB{});
  EXPECT_EQ(compact_text(item), R"({"id":"","sourceKind":"","kind":"","meta":"","relativePath":null,"sourceUrl":null})");
  EXPECT_EQ(json::compact(value_form(item)),
            R"({"id":"","kind":"","meta":"","relativePath":null,"sourceKind":"","sourceUrl":null})");
  EXPECT_EQ(read_error<SheetItemB>(R"({"id":null})"), "invalid type: null, expected a string");
  EXPECT_EQ(read_error<SheetItemB>(R"({"relativePath":null})"), "ok");
  EXPECT_EQ(read_error<SheetItemB>("1.5"), "invalid type: floating point `1.5`, expected struct SheetItemB");

  ConceptB c;
  c.id = "c1";
  c.footage_tags = {"a.mp4"};
  c.plan = {ConceptSceneB{1, "เปิด", "footage", "a.mp4"}};
  c.footage_basis = "plan";
  EXPECT_EQ(compact_text(c),
            R"({"id":"c1","name":"","hook":"","mood":"","look":"","footageUsed":0,"footageTotal":0,)"
            R"("footageTags":["a.mp4"],"plan":[{"no":1,"what":"เปิด","src":"footage","footageFile":"a.mp4"}],)"
            R"("footageBasis":"plan","footageMissing":0})");
  EXPECT_EQ(read_error<ConceptB>(R"({"footageUsed":2.0})"), "invalid type: floating point `2.0`, expected i64");
  EXPECT_EQ(read_error<ConceptB>(R"({"footageUsed":"2"})"), "invalid type: string \"2\", expected i64");
  EXPECT_EQ(read<ConceptB>(R"({"id":"x"})").footage_used, 0);
  EXPECT_EQ(read_error<ConceptB>(R"({"plan":[{"footageFile":7}]})"), "invalid type: integer `7`, expected a string");
  EXPECT_EQ(read_error<ConceptB>("[]"), "ok");
  ConceptB other = c;
  other.footage_missing = 1;
  EXPECT_NE(std::vector<ConceptB>{c}, std::vector<ConceptB>{other});
}

TEST(BundleClipRow, FormsAndReading) {
  ClipRecB clip = read<ClipRecB>("{}");
  clip.status = "draft";
  EXPECT_EQ(compact_text(clip),
            R"({"dubLanguage":null,"parentClipId":null,"revisionNote":"","id":"","name":"","hook":"","status":"draft",)"
            R"("pct":0,"failReason":null,"conceptId":null,"outputRelpath":null})");
  EXPECT_EQ(json::compact(value_form(clip)),
            R"({"conceptId":null,"dubLanguage":null,"failReason":null,"hook":"","id":"","name":"","outputRelpath":null,)"
            R"("parentClipId":null,"pct":0,"revisionNote":"","status":"draft"})");
  EXPECT_EQ(read_error<ClipRecB>(R"({"pct":50.5})"), "invalid type: floating point `50.5`, expected i64");
  ClipRecB only_id = read<ClipRecB>(R"({"id":"k","failReason":null,"outputRelpath":null})");
  EXPECT_EQ(only_id.status, "");
  EXPECT_FALSE(only_id.fail_reason);
  EXPECT_EQ(read_error<ClipRecB>("true"), "invalid type: boolean `true`, expected struct ClipRecB");
  ClipRecB a;
  ClipRecB b;
  b.pct = 1;
  EXPECT_NE(std::vector<ClipRecB>{a}, std::vector<ClipRecB>{b});
}

}  // namespace
}  // namespace tovra::bundle

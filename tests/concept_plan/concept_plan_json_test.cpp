#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "concept_plan/concept_plan.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::concept_plan {
namespace {

struct ConceptPlanJson : ::testing::Test {
  test::TempDir dir;
  std::filesystem::path root = dir.path() / "footage";
  std::vector<SheetFile> files{{"clips/a.mp4", false}, {"other/a.mp4", false}, {"b.mp4", true}, {"gone.mp4", false}};
  void SetUp() override {
    test::write_file(root / "clips" / "a.mp4", "x");
    test::write_file(root / "other" / "a.mp4", "x");
    test::write_file(root / "b.mp4", "x");
    test::write_file(root / "unlisted.mp4", "x");
    test::write_file(root / "Tovra" / "work" / "run1" / "cut.mp4", "x");
  }
  std::optional<json::Value> plan(const std::string& text) { return ok(json::parse(text)); }
};

TEST_F(ConceptPlanJson, Problems) {
  EXPECT_TRUE(problems(std::nullopt, root, files).empty());
  EXPECT_TRUE(problems(plan("[]"), root, files).empty());
  EXPECT_EQ(problems(plan("\"[]\""), root, files),
            std::vector<std::string>{"scenes must be an array of up to 20 scene objects (or left out); received string"});
  std::string many = "[";
  for (int i = 0; i < 21; ++i) many += std::string(i ? "," : "") + "1";
  EXPECT_EQ(problems(plan(many + "]"), root, files),
            std::vector<std::string>{
                "scenes must contain at most 20 scene objects (or none); received an array of 21"});
  auto found = problems(plan(R"([{"what":5}, {"what":"   ","source_kind":"motion"}, 3,
      {"what":"x","source_kind":"footage","footage_file":"unlisted.mp4"},
      {"what":"x","source_kind":"footage","footage_file":"b.mp4"},
      {"what":"x","source_kind":"mixed","footage_file":"./clips/a.mp4"},
      {"what":"x","source_kind":"footage","footage_file":"Tovra\\work\\run1\\cut.mp4"},
      {"what":"x","source_kind":"footage"},
      {"what":"x","source_kind":"footage","file":"a.mp4"}])"),
                        root, files);
  const std::string general = ": use footage or mixed with an existing included contact-sheet video path or a file "
                              "you made in Tovra/work/<run_id>/, or motion with no footage_file; do not invent a source";
  EXPECT_EQ(found, (std::vector<std::string>{
                       "scene 1: what must be a string; received number",
                       "scene 2: needs a nonempty what (what is on screen; sketch/visual/on_screen are accepted as the "
                       "same field)",
                       R"(scene 3: must be an object like {"what":"...","source_kind":"motion"}; received number)",
                       "scene 4: footage_file \"unlisted.mp4\" is in the footage folder but not on this project's "
                       "contact sheet yet: push_contact_sheet first (list the footage this project uses), then push "
                       "the concepts again",
                       "scene 5: source_kind \"footage\" with footage_file \"b.mp4\"" + general,
                       "scene 9: source_kind \"footage\" with footage_file \"\"" + general,
                   }));
  auto r = validated(plan(R"([{"what":5}])"), root, files);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "1 problem in the scene plan; nothing was saved. Fix all of them and push again:\n- scene 1: what must be "
            "a string; received number");
}

TEST_F(ConceptPlanJson, BuildingThePlan) {
  auto out = from_json(plan(R"([
      {"what":"  two\n\t words ","source_kind":"mixed","footage_file":"./clips/a.mp4"},
      {"what":"w","source_kind":"footage","footage_file":"clips/a.mp4"},
      {"what":"w","source_kind":"footage","footage_file":"Tovra\\work\\run1\\cut.mp4"},
      {"what":"w","source_kind":"footage","footage_file":"b.mp4"},
      {"what":"w","source_kind":"footage","footage_file":"gone.mp4"},
      {"what":"w","source_kind":"motion","footage_file":"x.mp4"},
      {"what":"w","source_kind":"sparkle"},
      {"what":"w","source_kind":"footage"}])"),
                       root, files);
  std::vector<std::string> scenes;
  for (const auto& s : out.scenes) scenes.push_back(json::to_compact(s));
  EXPECT_EQ(scenes, (std::vector<std::string>{
                        R"({"no":1,"what":"two words","src":"mixed","footageFile":"clips/a.mp4"})",
                        R"({"no":2,"what":"w","src":"footage","footageFile":"clips/a.mp4"})",
                        R"({"no":3,"what":"w","src":"footage","footageFile":"Tovra/work/run1/cut.mp4"})",
                        R"({"no":4,"what":"w","src":"motion","footageFile":null})",
                        R"({"no":5,"what":"w","src":"motion","footageFile":null})",
                        R"({"no":6,"what":"w","src":"motion","footageFile":null})",
                        R"({"no":7,"what":"w","src":"motion","footageFile":null})",
                        R"({"no":8,"what":"w","src":"motion","footageFile":null})",
                    }));
  EXPECT_EQ(out.footage, std::vector<std::string>{"clips/a.mp4"});
  EXPECT_EQ(out.footage_scenes, 2u);
  EXPECT_EQ(out.scene_count, 8u);
  std::string notes;
  for (const auto& n : out.notes) notes += json::compact(n) + "\n";
  EXPECT_EQ(notes,
            "{\"no\":3,\"note\":\"'Tovra\\\\work\\\\run1\\\\cut.mp4' is your own video: planned, not counted as the "
            "user's footage\"}\n"
            "{\"no\":4,\"note\":\"'b.mp4' was thrown out by the user; counted as motion\"}\n"
            "{\"no\":5,\"note\":\"'gone.mp4' is not in the footage folder any more; counted as motion\"}\n"
            "{\"no\":6,\"note\":\"motion scene: footage_file 'x.mp4' ignored (a motion scene draws its own picture; "
            "use mixed for footage underneath)\"}\n"
            "{\"no\":7,\"note\":\"source_kind 'sparkle' is not a thing; counted as motion\"}\n"
            "{\"no\":8,\"note\":\"footage scene without footage_file: kept as a plan note (counted as motion until "
            "the storyboard names its footage)\"}\n");
  auto none = from_json(std::nullopt, root, files);
  EXPECT_TRUE(none.scenes.empty());
  ASSERT_EQ(none.notes.size(), 1u);
  EXPECT_EQ(none.notes[0]["no"], 0);
}

TEST_F(ConceptPlanJson, WhatIsCutAtTwoHundredCharacters) {
  std::string thai;
  for (int i = 0; i < 250; ++i) thai += "ก";
  json::Value scenes = json::Value::array();
  scenes.push_back({{"what", thai}, {"source_kind", "motion"}});
  auto out = from_json(scenes, root, files);
  EXPECT_EQ(out.scenes[0].what.size(), 200u * 3);
}

}  // namespace
}  // namespace tovra::concept_plan

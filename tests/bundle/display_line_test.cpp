#include "bundle/display_line.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace tovra::bundle {
namespace {

struct ClipSpec {
  ClipSpec(std::string s, std::optional<std::vector<std::string>> sc = std::nullopt,
           std::map<std::string, bool> a = {})
      : status(std::move(s)), scenes(std::move(sc)), approved(std::move(a)) {}
  std::string status;
  // Scene ids of the clip's state, and which of them the approval map marks true/false.
  std::optional<std::vector<std::string>> scenes;
  std::map<std::string, bool> approved;
};

ProjectBundle make(const std::vector<ClipSpec>& clips, int concepts = 0) {
  ProjectBundle b;
  for (int i = 0; i < concepts; ++i) b.proj.concepts.push_back("concept-" + std::to_string(i));
  int n = 0;
  for (const auto& spec : clips) {
    ClipRecB rec;
    rec.id = "clip-" + std::to_string(n++);
    rec.status = spec.status;
    b.clips.push_back(rec);
    if (!spec.scenes) continue;
    ClipStateB state;
    for (const auto& id : *spec.scenes) {
      SceneB s;
      s.id = id;
      state.scenes.push_back(s);
    }
    for (const auto& [id, ok] : spec.approved) state.scene_approved[id] = ok;
    b.clip_states[rec.id] = state;
  }
  return b;
}

struct Case {
  const char* name;
  ProjectBundle bundle;
  DisplayLine want;
};

TEST(DisplayLine, EveryRowAndItsPrecedence) {
  const std::vector<std::string> three{"s1", "s2", "s3"};
  const std::vector<std::string> two{"s4", "s5"};
  std::vector<Case> cases = {
      {"nothing chosen", make({}), {"setup", "ยังไม่ได้เลือกคอนเซปต์"}},
      {"three concepts, no clip", make({}, 3), {"setup", "เลือกไว้ 3 คอนเซปต์ ยังไม่ได้สร้างคลิป"}},
      {"queued beats failed and done",
       make({{"queued"}, {"failed"}, {"done"}, {"done"}}),
       {"rendering", "4 คลิป · กำลังตัดอยู่ 1"}},
      {"rendering counts with queued", make({{"rendering"}, {"queued"}, {"draft"}}, 2),
       {"rendering", "3 คลิป · กำลังตัดอยู่ 2"}},
      {"failed beats done", make({{"failed"}, {"done"}}), {"storyboard", "2 คลิป · ตัดไม่สำเร็จ 1"}},
      {"all done", make({{"done"}, {"done"}}), {"done", "ตัดเสร็จครบ 2 คลิป"}},
      {"some done", make({{"done"}, {"draft"}, {"draft"}}), {"rendering", "3 คลิป · ตัดเสร็จแล้ว 1"}},
      {"approved scenes counted per clip",
       make({{"draft", three, {{"s1", true}, {"s2", true}, {"s3", false}}}, {"draft", two, {{"s1", true}}}}),
       {"storyboard", "2 คลิป · เคาะแล้ว 2/5 scene"}},
      {"empty approval maps still count scenes", make({{"draft", three, {}}, {"ready", two, {}}}),
       {"storyboard", "2 คลิป · เคาะแล้ว 0/5 scene"}},
      {"no states at all", make({{"draft"}, {"draft"}}), {"storyboard", "2 คลิป · ยังไม่ได้ทำ storyboard"}},
      {"states without scenes", make({{"draft", std::vector<std::string>{}, {{"x", true}}}}),
       {"storyboard", "1 คลิป · ยังไม่ได้ทำ storyboard"}},
      {"status match is exact", make({{"Done"}, {" done"}, {"done "}, {"RENDERING"}, {"Failed"}}),
       {"storyboard", "5 คลิป · ยังไม่ได้ทำ storyboard"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display_line(c.bundle), c.want);
  }
}

TEST(DisplayLine, StatesOfClipsNotOnTheBoardAreIgnored) {
  auto b = make({{"draft", std::vector<std::string>{"a"}, {{"a", true}}}});
  ClipStateB stray;
  stray.scenes.resize(4);
  b.clip_states["not-on-board"] = stray;
  EXPECT_EQ(display_line(b), (DisplayLine{"storyboard", "1 คลิป · เคาะแล้ว 1/1 scene"}));
}

TEST(DisplayLine, MiddleDotIsU00B7WithSpaces) {
  auto line = display_line(make({{"done"}, {"draft"}})).line;
  EXPECT_NE(line.find(" \xC2\xB7 "), std::string::npos);
}

}  // namespace
}  // namespace tovra::bundle

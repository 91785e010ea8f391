#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/write.hpp"
#include "render/editable_motion/document.hpp"

namespace tovra::render::editable_motion {
namespace {

using Filters = std::vector<VideoFilter>;

std::string text_result(const std::string& filters) {
  auto r = json::from_text<Filters>(filters);
  return r ? json::to_compact(*r) : r.error().text();
}

std::string value_result(const std::string& filters) {
  auto v = json::parse(filters);
  if (!v) return "parse: " + v.error().text();
  auto r = json::from_value<Filters>(*v);
  return r ? json::to_compact(*r) : r.error().text();
}

TEST(EditableMotionFilters, DecodeAndWrite) {
  struct Case {
    std::string filters;
    std::string result;
  };
  const std::string variants = "expected one of `grayscale`, `blur`, `brightness`, `contrast`, `saturation`, `hue`, "
                               "`sepia`, `sharpen`, `vignette`";
  const Case cases[] = {
      {R"([{"radius":3,"kind":"blur"}])", R"([{"kind":"blur","radius":3.0}])"},
      {R"([{"kind":"Blur","radius":1}])", "unknown variant `Blur`, " + variants},
      {R"([{"kind":3}])", "invalid type: integer `3`, expected variant identifier"},
      {R"(["grayscale"])", "invalid type: string \"grayscale\", expected internally tagged enum VideoFilter"},
      {R"([{"kind":"sepia","amount":5}])", R"([{"kind":"sepia"}])"},
      {R"([{"kind":"sharpen"}])", "missing field `amount`"},
      {R"([{"kind":"sharpen","amount":1,"extra":true}])", "unknown field `extra`, expected `amount`"},
      {R"([{"kind":"blur","strength":1}])", "unknown field `strength`, expected `radius`"},
      {R"([{"kind":"hue","degrees":"30"}])", "invalid type: string \"30\", expected f64"},
      {R"([{"kind":"hue","degrees":null}])", "invalid type: null, expected f64"},
      {R"([["blur",4]])", R"([{"kind":"blur","radius":4.0}])"},
      {R"([["blur"]])", "invalid length 0, expected struct variant VideoFilter::Blur with 1 element"},
      {R"([["blur",1,2]])", "invalid length 2, expected 1 element in sequence"},
      {R"([["vignette",1]])", "invalid length 1, expected 0 elements in sequence"},
      {R"([[]])", "missing field `kind`"},
      {R"([{}])", "missing field `kind`"},
      {R"([{"kind":"blur","radius":500},{"kind":"hue","degrees":720}])",
       R"([{"kind":"blur","radius":500.0},{"kind":"hue","degrees":720.0}])"},
      {"null", "invalid type: null, expected a sequence"},
      {"[]", "[]"},
  };
  for (const auto& c : cases) {
    std::string from_text = text_result(c.filters);
    EXPECT_EQ(from_text.substr(0, c.result.size()), c.result) << c.filters;
    EXPECT_EQ(value_result(c.filters), c.result) << c.filters;
  }
}

TEST(EditableMotionFilters, TextReaderOnlyFaultsAndPositions) {
  EXPECT_EQ(text_result(R"([{"kind":"blur","kind":"hue"}])"), "duplicate field `kind` at line 1 column 23");
  EXPECT_EQ(text_result(R"([{"kind":"blur","radius":1,"radius":2}])"), "duplicate field `radius` at line 1 column 39");
  EXPECT_EQ(value_result(R"([{"kind":"blur","radius":1,"radius":2}])"), R"([{"kind":"blur","radius":2.0}])");
  // A parameter fault is placed after the comma and white space that follow
  // the filter, or after the list's closing bracket when it is the last.
  EXPECT_EQ(text_result("[{\"kind\":\"sepia\"}, {\"kind\":\"blur\"},  {\"kind\":\"grayscale\"}]"),
            "missing field `radius` at line 1 column 37");
  EXPECT_EQ(text_result("[{\"kind\":\"sepia\"}, {\"kind\":\"blur\"} ]"), "missing field `radius` at line 1 column 36");
  // Faults found while the filter is read are placed where they were met.
  EXPECT_EQ(text_result(R"([{"kind":"sepia"}, {"radius":1}])"), "missing field `kind` at line 1 column 31");
  EXPECT_EQ(text_result(R"([{"kind":"ease"}])"),
            "unknown variant `ease`, expected one of `grayscale`, `blur`, `brightness`, `contrast`, `saturation`, "
            "`hue`, `sepia`, `sharpen`, `vignette` at line 1 column 15");
}

TEST(EditableMotionFilters, ValueFormKeyOrder) {
  Filters f{VideoFilter{FilterKind::Brightness, 0.2}, VideoFilter{FilterKind::Blur, 2.5}};
  EXPECT_EQ(json::compact(json::to_value(f)), R"([{"amount":0.2,"kind":"brightness"},{"kind":"blur","radius":2.5}])");
  EXPECT_EQ(json::to_compact(f), R"([{"kind":"brightness","amount":0.2},{"kind":"blur","radius":2.5}])");
}

TEST(EditableMotionOverlays, HighlightsMasksAndBakedFallback) {
  auto h = json::from_text<Highlight>(R"({"fromMs":0,"toMs":10,"x":0.1,"y":0.2,"w":0.3,"h":0.4})");
  ASSERT_TRUE(h);
  EXPECT_EQ(json::to_compact(*h),
            R"({"fromMs":0,"toMs":10,"x":0.1,"y":0.2,"w":0.3,"h":0.4,"dim":0.6,"fadeMs":250,"outline":false})");
  EXPECT_EQ(json::compact(json::to_value(*h)),
            R"({"dim":0.6,"fadeMs":250,"fromMs":0,"h":0.4,"outline":false,"toMs":10,"w":0.3,"x":0.1,"y":0.2})");
  auto m = json::from_text<Mask>(R"({"x":0,"y":0,"w":1,"h":1,"style":"blur","fromMs":null})");
  ASSERT_TRUE(m);
  EXPECT_EQ(json::to_compact(*m), R"({"x":0.0,"y":0.0,"w":1.0,"h":1.0})");
  m->style = MaskStyle::Solid;
  m->color = "#000";
  EXPECT_EQ(json::to_compact(*m), R"({"x":0.0,"y":0.0,"w":1.0,"h":1.0,"style":"solid","color":"#000"})");
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {R"({"x":0,"y":0,"w":1,"h":1,"style":"Solid"})", "unknown variant `Solid`, expected `blur` or `solid`"},
      {R"({"x":0,"y":0,"w":1,"h":1,"style":null})", "expected value"},
      {R"({"x":0,"y":0,"w":1,"h":1,"style":{}})", "expected value"},
      {R"({"x":0,"y":0,"w":1,"h":1,"style":{"1":null,"2":null}})", "unknown variant `1`, expected `blur` or `solid`"},
      {R"({"x":0,"y":0,"w":1,"h":1,"style":{1:null}})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"x":0,"y":0,"w":1,"h":1,"keys":[{"atMs":0}]})", "missing field `x`"},
      {R"({"x":0,"y":0,"w":1,"h":1,"zoom":1})",
       "unknown field `zoom`, expected one of `fromMs`, `toMs`, `x`, `y`, `w`, `h`, `style`, `color`, `sourceFromMs`, "
       "`sourceToMs`, `keys`"},
      {"[null,null,0]", "invalid length 3, expected struct Mask with 11 elements"},
      {"[1]", "invalid length 2, expected struct Mask with 11 elements"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<Mask>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
  auto solid_value = json::from_value<Mask>(*json::parse(R"({"x":0,"y":0,"w":1,"h":1,"style":{"solid":null,"blur":null}})"));
  EXPECT_EQ(solid_value.error().text(), "invalid value: map, expected map with a single key");
  auto baked = json::from_text<BakedFallback>(R"(["scene","too complex",[]])");
  ASSERT_TRUE(baked);
  EXPECT_EQ(json::to_compact(*baked), R"({"scope":"scene","reason":"too complex","effects":[]})");
  EXPECT_EQ(json::from_text<BakedFallback>(R"({"scope":"overlay","reason":"r"})").error().message, "missing field `effects`");
  MaskSet set;
  set["b/x.mp4"] = {*m};
  set["a/y.mp4"] = {};
  EXPECT_EQ(json::to_pretty(set),
            "{\n  \"a/y.mp4\": [],\n  \"b/x.mp4\": [\n    {\n      \"x\": 0.0,\n      \"y\": 0.0,\n      \"w\": 1.0,\n"
            "      \"h\": 1.0,\n      \"style\": \"solid\",\n      \"color\": \"#000\"\n    }\n  ]\n}");
}

TEST(EditableMotionOverlays, DocumentCarriesTypedLists) {
  auto m = decode_text(
      R"({"version":1,"source":["a",0,1],"timelineDurationMs":1,"speed":1,"fit":"fit","transform":[1,1,0,0],)"
      R"("videoFilters":[{"kind":"vignette"}],"highlights":[[0,1,0,0,1,1]],"masks":[[null,null,0,0,1,1,"solid"]],)"
      R"("bakedFallback":{"scope":"overlay","reason":"r","effects":["blur"]}})");
  ASSERT_TRUE(m) << m.error().text();
  auto again = decode_text(to_compact_text(*m));
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, *m);
  auto value = decode_value(to_json_value(*m));
  ASSERT_TRUE(value) << value.error().text();
  EXPECT_EQ(*value, *m);
  EXPECT_EQ(to_compact_text(*m).substr(to_compact_text(*m).find("\"keyframes\"")),
            R"("keyframes":[],"holds":[],"videoFilters":[{"kind":"vignette"}],)"
            R"("highlights":[{"fromMs":0,"toMs":1,"x":0.0,"y":0.0,"w":1.0,"h":1.0,"dim":0.6,"fadeMs":250,"outline":false}],)"
            R"("masks":[{"x":0.0,"y":0.0,"w":1.0,"h":1.0,"style":"solid"}],)"
            R"("bakedFallback":{"scope":"overlay","reason":"r","effects":["blur"]}})");
}

}  // namespace
}  // namespace tovra::render::editable_motion

#include <gtest/gtest.h>

#include <string>

#include "json/write.hpp"
#include "render/editable_motion/document.hpp"

namespace tovra::render::editable_motion {
namespace {

const std::string kSix =
    R"({"version":1,"source":{"path":"a.mp4","inMs":0,"outMs":2000},"timelineDurationMs":2000,)"
    R"("speed":1,"fit":"fill","transform":{"scaleX":1,"scaleY":1,"positionX":0,"positionY":0}})";
const std::string kSixWritten =
    R"({"version":1,"source":{"path":"a.mp4","inMs":0,"outMs":2000},"timelineDurationMs":2000,)"
    R"("speed":1.0,"fit":"fill","transform":{"scaleX":1.0,"scaleY":1.0,"positionX":0.0,"positionY":0.0},)"
    R"("keyframes":[],"holds":[]})";

// The document text with one member replaced or added after `version`.
std::string with(const std::string& member) {
  std::string t = kSix;
  t.insert(t.find(",\"source\""), "," + member);
  return t;
}

std::string error_of(std::string_view text) {
  auto r = decode_text(text);
  return r ? "decoded" : r.error().text();
}

std::string value_error_of(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "parse: " + v.error().text();
  auto r = decode_value(*v);
  return r ? "decoded" : r.error().text();
}

TEST(EditableMotionDocument, SixRequiredKeysDecodeAndWriteBackWithEmptyLists) {
  auto m = decode_text(kSix);
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_TRUE(m->keyframes.empty() && m->holds.empty() && m->video_filters.empty() && !m->baked_fallback);
  EXPECT_EQ(to_compact_text(*m), kSixWritten);
  auto again = decode_text(to_compact_text(*m));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *m);
}

TEST(EditableMotionDocument, PlainDocumentOfASpan) {
  auto m = EditableMotion::plain("clips/a.mp4", 1500, 2000);
  ASSERT_TRUE(m);
  EXPECT_EQ(to_compact_text(*m),
            R"({"version":1,"source":{"path":"clips/a.mp4","inMs":1500,"outMs":3500},"timelineDurationMs":2000,)"
            R"("speed":1.0,"fit":"fill","transform":{"scaleX":1.0,"scaleY":1.0,"positionX":0.0,"positionY":0.0},)"
            R"("keyframes":[],"holds":[]})");
  // The value form compares equal to the stored text parsed again, and not to
  // a text whose speed is the integer 1.
  auto stored = json::parse(to_compact_text(*m));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(json::same_value(to_json_value(*m), *stored));
  auto integer_speed = json::parse(
      R"({"version":1,"source":{"path":"clips/a.mp4","inMs":1500,"outMs":3500},"timelineDurationMs":2000,)"
      R"("speed":1,"fit":"fill","transform":{"scaleX":1.0,"scaleY":1.0,"positionX":0.0,"positionY":0.0},)"
      R"("keyframes":[],"holds":[]})");
  EXPECT_FALSE(json::same_value(to_json_value(*m), *integer_speed));
  EXPECT_FALSE(EditableMotion::plain("a", INT64_MAX, 1));
}

TEST(EditableMotionDocument, ValueFormListsKeysInByteOrder) {
  auto m = *EditableMotion::plain("a", 0, 10);
  m.baked_fallback = BakedFallback{BakedScope::Scene, "r", {}};
  m.video_filters.push_back(VideoFilter{FilterKind::Sepia, 0.0});
  m.keyframes.push_back(TransformKeyframe{0, 2.0, std::nullopt, 0.5, std::nullopt, Easing::EaseIn});
  std::string t = json::compact(to_json_value(m));
  EXPECT_EQ(t.substr(0, 61), R"({"bakedFallback":{"effects":[],"reason":"r","scope":"scene"},)");
  EXPECT_NE(t.find(R"("keyframes":[{"atMs":0,"easing":"easeIn","positionX":0.5,"scaleX":2.0}])"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 34), R"("videoFilters":[{"kind":"sepia"}]})");
}

TEST(EditableMotionDocument, ArrayForm) {
  auto arr = decode_text(R"(["1" , {"path":"a","inMs":0,"outMs":1}])");
  EXPECT_EQ(arr.error().text(), "invalid type: string \"1\", expected i64 at line 1 column 4");
  auto six = decode_text(R"([1,["a",0,2000],2000,1,"fill",[1,1,0,0]])");
  ASSERT_TRUE(six) << six.error().text();
  EXPECT_EQ(to_compact_text(*six), R"({"version":1,"source":{"path":"a","inMs":0,"outMs":2000},"timelineDurationMs":2000,)"
                                   R"("speed":1.0,"fit":"fill","transform":{"scaleX":1.0,"scaleY":1.0,"positionX":0.0,"positionY":0.0},)"
                                   R"("keyframes":[],"holds":[]})");
  EXPECT_EQ(error_of(R"([1,["a",0,2000],2000,1,"fill"])"),
            "invalid length 5, expected struct EditableMotion with 12 elements at line 1 column 30");
  EXPECT_EQ(value_error_of(R"([1,["a",0,2000],2000,1,"fill"])"),
            "invalid length 5, expected struct EditableMotion with 12 elements");
  // Beyond the last field: trailing characters from text, a length error from a value.
  EXPECT_EQ(error_of(R"({"version":1,"source":["a",0,1,5]})"), "trailing characters at line 1 column 32");
  EXPECT_EQ(value_error_of(R"({"version":1,"source":["a",0,1,5]})"),
            "invalid length 4, expected fewer elements in array");
  // Optional trailing fields of a keyframe may be left out.
  auto kf = json::from_text<TransformKeyframe>("[5]");
  ASSERT_TRUE(kf);
  EXPECT_EQ(json::to_compact(*kf), R"({"atMs":5})");
  EXPECT_EQ(json::from_text<TransformKeyframe>("[]").error().text(),
            "invalid length 0, expected struct TransformKeyframe with 6 elements at line 1 column 2");
}

TEST(EditableMotionDocument, MessagesOfTheDecodingRules) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      // missing keys: the first in declaration order
      {R"({"version":1,"source":{"path":"a","inMs":0,"outMs":1},"timelineDurationMs":1,"fit":"fill","transform":[1,1,0,0]})",
       "missing field `speed` at line 1 column 112"},
      {R"({"source":{"path":"a","inMs":0,"outMs":1}})", "missing field `version` at line 1 column 42"},
      {with(R"("zooms":[])"),
       "unknown field `zooms`, expected one of `version`, `source`, `timelineDurationMs`, `speed`, `fit`, "
       "`transform`, `keyframes`, `holds`, `videoFilters`, `highlights`, `masks`, `bakedFallback` at line 1 column 21"},
      {with(R"("holds":[{"atMs":1}])"), "unknown field `atMs`, expected `sourceAtMs` or `durationMs` at line 1 column 30"},
      {with(R"("speed":2)"), "duplicate field `speed` at line 1 column 105"},
      {with(R"("keyframes":[{"atMs":1200.0}])"),
       "invalid type: floating point `1200.0`, expected i64 at line 1 column 40"},
      {with(R"("keyframes":[{"atMs":1.2e3}])"), "invalid type: floating point `1200.0`, expected i64 at line 1 column 39"},
      {with(R"("keyframes":[{"atMs":0,"easing":"ease"}])"),
       "unknown variant `ease`, expected one of `linear`, `easeIn`, `easeOut`, `easeInOut` at line 1 column 51"},
      {with(R"("keyframes":[{"atMs":0,"easing":"EaseIn"}])"),
       "unknown variant `EaseIn`, expected one of `linear`, `easeIn`, `easeOut`, `easeInOut` at line 1 column 53"},
      {with(R"("keyframes":null)"), "invalid type: null, expected a sequence at line 1 column 29"},
      {R"({"version":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 30"},
      {R"({"version":18446744073709551616})", "invalid type: floating point `18446744073709552000.0`, expected i64 at line 1 column 31"},
      {R"({"version":true})", "invalid type: boolean `true`, expected i64 at line 1 column 15"},
      {R"({"version":1,"source":3})", "invalid type: integer `3`, expected struct SourceRange at line 1 column 23"},
      {R"({"version":1,"source":{"path":"a","inMs":0,"outMs":1},"timelineDurationMs":1,"speed":null})",
       "invalid type: null, expected f64 at line 1 column 89"},
      {R"({"version":1,"source":{"path":"a","inMs":0,"outMs":1},"timelineDurationMs":1,"speed":1,"fit":null})",
       "expected value at line 1 column 94"},
      {R"({"version":1,"source":{"path":"a","inMs":0,"outMs":1},"timelineDurationMs":1,"speed":1,"fit":{"fit":3}})",
       "invalid type: integer `3`, expected unit at line 1 column 101"},
      {R"({"version":1,"source":{"path":"a","inMs":0,"outMs":1},"timelineDurationMs":1,"speed":1e999})",
       "number out of range at line 1 column 90"},
      {kSix + " x", "trailing characters at line 1 column 176"},
      {"{\n  \"version\": 1,\n  \"source\": []\n}", "invalid length 0, expected struct SourceRange with 3 elements at line 3 column 14"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST(EditableMotionDocument, TextAndValueReadersDiffer) {
  // A repeated key: refused from text, the later value wins in a value.
  auto v = json::parse(with(R"("speed":2)"));
  ASSERT_TRUE(v);
  auto m = decode_value(*v);
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->speed, 1.0);  // `speed` stood later in the text than the inserted one
  // Keys are visited in text order from text and in byte order from a value.
  const std::string two_faults = R"({"version":"x","speed":"y"})";
  EXPECT_EQ(error_of(two_faults), "invalid type: string \"x\", expected i64 at line 1 column 14");
  EXPECT_EQ(value_error_of(two_faults), "invalid type: string \"y\", expected f64");
  // Enumerations from a value.
  auto fit_of = [](const char* fit) {
    return value_error_of(
        std::string(R"({"version":1,"source":{"path":"a","inMs":0,"outMs":1},"timelineDurationMs":1,"speed":1,"fit":)") +
        fit + R"(,"transform":[1,1,0,0]})");
  };
  EXPECT_EQ(fit_of("null"), "invalid type: null, expected string or map");
  EXPECT_EQ(fit_of(R"({"fit":null,"fill":null})"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(fit_of(R"({"fit":null})"), "decoded");
  EXPECT_EQ(fit_of(R"({"fit":1})"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(fit_of(R"("Fill")"), "unknown variant `Fill`, expected `fill` or `fit`");
  auto text_fit = decode_text(
      R"({"version":1,"source":{"path":"a","inMs":0,"outMs":1},"timelineDurationMs":1,"speed":1,"fit":{"fit":null},"transform":[1,1,0,0]})");
  ASSERT_TRUE(text_fit) << text_fit.error().text();
  EXPECT_EQ(text_fit->fit, Fit::Fit);
}

TEST(EditableMotionDocument, KeyframeOptionalsAndNumbers) {
  auto m = decode_text(with(R"("keyframes":[{"atMs":1200,"scaleX":2,"easing":null}],"bakedFallback":null)"));
  ASSERT_TRUE(m) << m.error().text();
  ASSERT_EQ(m->keyframes.size(), 1u);
  EXPECT_EQ(json::to_compact(m->keyframes[0]), R"({"atMs":1200,"scaleX":2.0})");
  EXPECT_FALSE(m->baked_fallback);
  auto neg = decode_text(with(R"("version":-3)").replace(1, 12, ""));
  ASSERT_TRUE(neg) << neg.error().text();
  EXPECT_EQ(neg->version, -3);
  auto nums = *EditableMotion::plain("a", 0, 1);
  nums.transform = Transform{1e16, 0.000001, 0.00001, -0.0};
  EXPECT_NE(to_compact_text(nums).find(R"("transform":{"scaleX":1e+16,"scaleY":1e-6,"positionX":0.00001,"positionY":-0.0})"),
            std::string::npos);
}

}  // namespace
}  // namespace tovra::render::editable_motion

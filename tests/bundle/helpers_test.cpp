// Concept footage counting, framing text and subtitle word spans.
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "concept_plan/concept_plan.hpp"
#include "bundle/font_diagnostics.hpp"
#include "render/framing.hpp"
#include "bundle/load_json.hpp"
#include "subtitle/word_spans.hpp"

namespace tovra {
namespace {

using concept_plan::SheetFile;

TEST(ConceptPlan, SheetFilesAndResolve) {
  std::vector<bundle::SheetItemB> items(4);
  items[0] = {"i1", "footage", "video", "", "clips/a.mp4", std::nullopt};
  items[1] = {"i2", "footage", "image", "", "p.png", std::nullopt};
  items[2] = {"i3", "footage", "video", "", "other/a.mp4", std::nullopt};
  items[3] = {"i4", "footage", "video", "", "b.mp4", std::nullopt};
  auto files = concept_plan::sheet_files(items, {{"i4", true}, {"i1", false}});
  ASSERT_EQ(files, (std::vector<SheetFile>{{"clips/a.mp4", false}, {"other/a.mp4", false}, {"b.mp4", true}}));
  EXPECT_EQ(concept_plan::resolve(" ././clips/a.mp4 ", files)->path, "clips/a.mp4");
  EXPECT_FALSE(concept_plan::resolve("a.mp4", files));  // two files share the name
  EXPECT_EQ(concept_plan::resolve("b.mp4", files)->path, "b.mp4");
  EXPECT_FALSE(concept_plan::resolve("x/b.mp4", files));
  EXPECT_FALSE(concept_plan::resolve("  ./", files));
  std::vector<SheetFile> win{{"day1\\cam\\c.mp4", false}};
  EXPECT_EQ(concept_plan::resolve("c.mp4", win)->path, "day1\\cam\\c.mp4");
}

TEST(ConceptPlan, AvailableAndAgentMadeFiles) {
  test::TempDir dir;
  const auto root = dir.path() / "footage";
  test::write_file(root / "a.mp4", "x");
  test::write_file(root / "empty.mp4", "");
  test::write_file(root / "Tovra" / "x.mp4", "x");
  test::write_file(root / "Tovra" / "work" / "r" / "cut.mp4", "x");
  test::write_file(dir.path() / "outside.mp4", "x");
  EXPECT_TRUE(concept_plan::available(root, {"a.mp4", false}));
  EXPECT_FALSE(concept_plan::available(root, {"a.mp4", true}));
  EXPECT_FALSE(concept_plan::available(root, {"empty.mp4", false}));
  EXPECT_FALSE(concept_plan::available(root, {"Tovra/x.mp4", false}));
  EXPECT_FALSE(concept_plan::available(root, {"../outside.mp4", false}));
  EXPECT_FALSE(concept_plan::available(root, {(dir.path() / "outside.mp4").string(), false}));
  EXPECT_FALSE(concept_plan::available(root, {"missing.mp4", false}));
  EXPECT_TRUE(concept_plan::ai_made(root, " Tovra\\work\\r\\cut.mp4 "));
  EXPECT_FALSE(concept_plan::ai_made(root, "Tovra/x.mp4"));
  EXPECT_FALSE(concept_plan::ai_made(root, "Tovra/work/../x.mp4"));
  EXPECT_TRUE(concept_plan::in_folder(root, "a.mp4"));
  EXPECT_FALSE(concept_plan::in_folder(root, "Tovra/x.mp4"));
}

TEST(Framing, ReadingAndRangeRules) {
  struct Case {
    const char* text;
    std::string result;
  };
  const Case cases[] = {
      {"", "none"},
      {"  ", "none"},
      {"{}", R"({"x":0.5,"y":0.5,"zoom":1.0})"},
      {R"({"x":1,"y":0,"zoom":100})", R"({"x":1.0,"y":0.0,"zoom":100.0})"},
      {"[0.2, 0.3]", R"({"x":0.2,"y":0.3,"zoom":1.0})"},
      {R"({"x":1.01})", "invalid: FRAMING_INVALID · x and y must be 0..1 (centre of interest, 0..1 of the full footage "
                        "frame) and zoom 1..100; got x=1.01, y=0.5, zoom=1"},
      {R"({"zoom":0.99})", "invalid: FRAMING_INVALID · x and y must be 0..1 (centre of interest, 0..1 of the full "
                           "footage frame) and zoom 1..100; got x=0.5, y=0.5, zoom=0.99"},
      {R"({"x":0.5,"pan":2})", "invalid: FRAMING_INVALID · framing is {\"x\":0..1,\"y\":0..1,\"zoom\":1..100} "
                               "(unknown field `pan`, expected one of `x`, `y`, `zoom`)"},
      {"null", "invalid: FRAMING_INVALID · framing is {\"x\":0..1,\"y\":0..1,\"zoom\":1..100} (invalid type: null, "
               "expected struct Framing)"},
      {"{", "json"},
  };
  for (const auto& c : cases) {
    auto r = render::spec::parse_framing(std::string(c.text));
    std::string got;
    if (!r) got = r.error().kind() == AppError::Kind::Json ? "json" : r.error().display();
    else got = *r ? render::framing::to_compact_text(**r) : "none";
    EXPECT_EQ(got, c.result) << c.text;
  }
  auto in = render::spec::parse_framing_in(std::string("{}"), std::string("source"));
  EXPECT_TRUE((*in)->source);
}

TEST(WordSpans, ThaiIsSegmentedAndPunctuationIsNoWord) {
  struct Case {
    const char* text;
    size_t words;
  };
  const Case cases[] = {{"", 0}, {"   ", 0}, {"hello, world!", 2}, {"สวัสดีครับ", 2}, {"ขอบคุณมาก 100%", 3},
                        {"ราคา 299 บาท", 3}};
  for (const auto& c : cases) EXPECT_EQ(subtitle::word_spans(c.text).size(), c.words) << c.text;
  const std::string text = "ab สวัสดี";
  auto spans = subtitle::word_spans(text);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(text.substr(spans[1].first, spans[1].second - spans[1].first), "สวัสดี");
}

TEST(BundleStoredJson, ListsAndMaps) {
  EXPECT_EQ(bundle::json_array({}), "[]");
  EXPECT_EQ(bundle::json_array({"a", "b\"c"}), R"(["a","b\"c"])");
  EXPECT_TRUE(bundle::parse_map(R"({"a":1})").empty());
  EXPECT_EQ(bundle::parse_map(R"({"a":"x","b":"y"})").size(), 2u);
  EXPECT_TRUE(bundle::parse_map("[]").empty());
}

TEST(BundleFontDiagnostics, OneEntryPerFaceIgnoringCase) {
  using render::composition::FontDiagnostic;
  std::vector<FontDiagnostic> list;
  FontDiagnostic a{"Sarabun", 700, "Italic", "exact", std::nullopt, "first"};
  FontDiagnostic b{"sarabun", 700, "italic", "exact", std::nullopt, "second"};
  FontDiagnostic c{"sarabun", 400, "italic", "fallback", "Noto", "third"};
  bundle::add_font_diagnostics(list, {a, b});
  bundle::add_font_diagnostics(list, {c, a});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].message, "first");
  EXPECT_EQ(list[1].message, "third");
}

}  // namespace
}  // namespace tovra

#include <gtest/gtest.h>

#include <string>

#include "bundle/clip_state.hpp"
#include "bundle/forms.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::bundle {
namespace {

const std::string kFresh =
    R"({"scenes":[],"fontDiagnostics":[],"sceneApproved":{},"sceneNote":{},"sceneFix":{},"vo":null,)"
    R"("skipVoiceover":false,"importedNarration":null,"bgm":null,"bgmOffsetDb":null,"sfx":{},"subtitleOn":true,)"
    R"("subtitlePos":"bottom","subApproved":{},"subText":{},"subTries":{},"exported":"none","pumpedAspects":{},)"
    R"("variations":[],"capcutDraftAt":null,"outputFps":null,"cues":[]})";

std::string read_error(const std::string& text) {
  auto v = json::parse(text);
  if (!v) return "parse: " + v.error().text();
  auto r = json::from_value<ClipStateB>(*v);
  return r ? "ok" : r.error().text();
}

ClipStateB read(const std::string& text) { return ok(json::from_value<ClipStateB>(*json::parse(text))); }

TEST(BundleClipState, FreshAndDerivedDefaultAreWrittenExactly) {
  EXPECT_EQ(compact_text(ClipStateB::fresh()), kFresh);
  ClipStateB empty = read("{}");
  EXPECT_EQ(empty, ClipStateB{});
  EXPECT_NE(empty, ClipStateB::fresh());
  std::string expected = kFresh;
  expected.replace(expected.find(R"("subtitleOn":true)"), 17, R"("subtitleOn":false)");
  expected.replace(expected.find(R"("subtitlePos":"bottom")"), 22, R"("subtitlePos":"")");
  expected.replace(expected.find(R"("exported":"none")"), 17, R"("exported":"")");
  EXPECT_EQ(compact_text(empty), expected);
  EXPECT_EQ(read("[]"), ClipStateB{});
}

TEST(BundleClipState, ClipAspectAndAudioSourceAreLeftOutWhenNull) {
  ClipStateB s = read(R"({"clipAspect":null,"clipAudioSource":"own","outputFps":30,"bgmOffsetDb":-9})");
  EXPECT_FALSE(s.clip_aspect);
  EXPECT_EQ(s.output_fps, 30);
  EXPECT_EQ(s.bgm_offset_db, -9.0);
  std::string text = compact_text(s);
  EXPECT_EQ(text.find("clipAspect"), std::string::npos);
  EXPECT_NE(text.find(R"("bgmOffsetDb":-9.0,)"), std::string::npos);
  EXPECT_NE(text.find(R"("outputFps":30,"clipAudioSource":"own","cues":[]})"), std::string::npos);
  json::Value v = value_form(s);
  EXPECT_FALSE(v.contains("clipAspect"));
  EXPECT_TRUE(v["bgmOffsetDb"].is_number_float());
  EXPECT_EQ(json::compact(v["bgmOffsetDb"]), "-9.0");
}

TEST(BundleClipState, ReadingRules) {
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {R"({"subtitleOn":true,"SubtitlePos":"top","approved":[1,{"x":null}],"voice":7})", "ok"},
      {R"({"vo":null})", "ok"},
      {R"({"subtitlePos":null})", "invalid type: null, expected a string"},
      {R"({"subtitleOn":null})", "invalid type: null, expected a boolean"},
      {R"({"scenes":null})", "invalid type: null, expected a sequence"},
      {R"({"sceneNote":null})", "invalid type: null, expected a map"},
      {R"({"cues":null})", "invalid type: null, expected a sequence"},
      {R"({"outputFps":-1})", "ok"},
      {R"({"outputFps":30.0})", "invalid type: floating point `30.0`, expected i64"},
      {R"({"outputFps":29.97})", "invalid type: floating point `29.97`, expected i64"},
      {R"({"outputFps":"30"})", "invalid type: string \"30\", expected i64"},
      {R"({"outputFps":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"bgmOffsetDb":"x"})", "invalid type: string \"x\", expected f64"},
      {R"({"subTries":{"c1":2}})", "ok"},
      {R"({"subTries":{"c1":2.5}})", "invalid type: floating point `2.5`, expected i64"},
      {R"({"subTries":{"c1":null}})", "invalid type: null, expected i64"},
      // keys are visited in byte order: `bgm` before `vo`
      {R"({"vo":1,"bgm":1})", "invalid type: integer `1`, expected a string"},
      {R"({"vo":1,"bgm":"x"})", "invalid type: integer `1`, expected a string"},
      {R"("state")", "invalid type: string \"state\", expected struct ClipStateB"},
      {"3", "invalid type: integer `3`, expected struct ClipStateB"},
      {"null", "invalid type: null, expected struct ClipStateB"},
      {"[" + std::string(24 * 3, ' ') + "]", "ok"},
      {R"([[],[],{},{},{},null,false,null,null,null,{},false,"",{},{},{},"",{},[],null,null,null,null,[],1])",
       "invalid length 25, expected fewer elements in array"},
      {R"({"importedNarration":{"path":"a"}})", "missing field `sourceHash`"},
      {R"({"importedNarration":{"path":"a","sourceHash":"h","sourceStartMs":0,"timelineStartMs":0,"durationMs":1,"gainDb":0,"keepFootage":false,"extra":1}})",
       "unknown field `extra`, expected one of `path`, `sourceHash`, `sourceStartMs`, `timelineStartMs`, `durationMs`, `gainDb`, `keepFootage`"},
      {R"({"fontDiagnostics":[{"requestedFamily":"Sarabun","requestedWeight":400,"requestedStyle":"normal","resolution":"exact","message":"","more":1}]})", "ok"},
      {R"({"fontDiagnostics":[{"requestedFamily":"Sarabun","requestedWeight":400,"requestedStyle":"normal","message":""}]})",
       "missing field `resolution`"},
      {R"({"sceneFix":{"s1":{"phase":"review","revision":{"vo":"x"}}}})", "ok"},
      {R"({"sceneFix":{"s1":{"phase":null}}})", "invalid type: null, expected a string"},
      {R"({"sceneFix":{"s1":"idle"}})", "invalid type: string \"idle\", expected struct SceneFixB"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.result) << c.text;
  // The empty array slots above: a 24-element array of defaults.
  EXPECT_EQ(read_error(R"([[],[],{},{},{},null,false,null,null,null,{},false,"",{},{},{},"",{},[],null,null,null,null,[]])"), "ok");
}

TEST(BundleClipState, MapsAreWrittenInByteOrderAndCompareAsSets) {
  ClipStateB a;
  a.scene_approved["s10"] = true;
  a.scene_approved["S2"] = false;
  a.scene_approved["s9"] = true;
  ClipStateB b;
  b.scene_approved["s9"] = true;
  b.scene_approved["S2"] = false;
  b.scene_approved["s10"] = true;
  EXPECT_EQ(a, b);
  EXPECT_NE(compact_text(a).find(R"("sceneApproved":{"S2":false,"s10":true,"s9":true})"), std::string::npos);
  EXPECT_EQ(compact_text(a), compact_text(b));
  EXPECT_EQ(pretty_text(a), pretty_text(b));
  for (const char* id : {"b", "a", "B", "ab"}) a.scene_fix[id] = SceneFixB{"idle", std::nullopt};
  std::string text = compact_text(a);
  EXPECT_NE(text.find(R"("sceneFix":{"B":{"phase":"idle","revision":null},"a":{"phase":"idle","revision":null},)"
                      R"("ab":{"phase":"idle","revision":null},"b":{"phase":"idle","revision":null}})"),
            std::string::npos);
  ClipStateB c = a;
  CueB one;
  one.id = "1";
  CueB two;
  two.id = "2";
  c.cues = {one, two};
  ClipStateB d = a;
  d.cues = {two, one};
  EXPECT_NE(c, d);
}

TEST(BundleClipState, RoundTripsThroughEveryForm) {
  ClipStateB s = ClipStateB::fresh();
  SceneB scene;
  scene.id = "s1";
  scene.no = 1;
  scene.src = "footage";
  scene.footage_file = "a.mp4";
  scene.voice = "tts";
  s.scenes = {scene};
  s.scene_fix["s1"] = SceneFixB{"review", SceneRevisionB{}};
  s.imported_narration = render::imported_audio::ImportedNarration{
      "Tovra/audio/imported/n.wav", std::string(64, 'a'), 0, 100, 5000, -3.5, true};
  s.font_diagnostics = {render::composition::FontDiagnostic{"Sarabun", 700, "italic", "fallback", std::nullopt, "m"}};
  s.sub_tries["c1"] = 2;
  s.sfx["slot"] = "whoosh";
  s.bgm_offset_db = -16;
  s.variations = {VariationB{"v", "h", "t", "queued"}};
  s.clip_aspect = "1:1";
  auto from_compact = json::from_text<ClipStateB>(compact_text(s));
  ASSERT_TRUE(from_compact) << from_compact.error().text();
  EXPECT_EQ(*from_compact, s);
  auto from_pretty = json::from_text<ClipStateB>(pretty_text(s));
  ASSERT_TRUE(from_pretty);
  EXPECT_EQ(*from_pretty, s);
  auto from_value = json::from_value<ClipStateB>(value_form(s));
  ASSERT_TRUE(from_value) << from_value.error().text();
  EXPECT_EQ(*from_value, s);
  EXPECT_NE(compact_text(s).find(R"("bgmOffsetDb":-16.0)"), std::string::npos);
  EXPECT_NE(compact_text(s).find(
                R"("fontDiagnostics":[{"requestedFamily":"Sarabun","requestedWeight":700,"requestedStyle":"italic","resolution":"fallback","fallbackFamily":null,"message":"m"}])"),
            std::string::npos);
  EXPECT_NE(compact_text(s).find(
                R"("importedNarration":{"path":"Tovra/audio/imported/n.wav","sourceHash":")" + std::string(64, 'a') +
                R"(","sourceStartMs":0,"timelineStartMs":100,"durationMs":5000,"gainDb":-3.5,"keepFootage":true})"),
            std::string::npos);
}

TEST(BundleClipState, ImportedNarrationValidation) {
  render::imported_audio::ImportedNarration n{"Tovra/audio/imported/n.wav", std::string(64, 'F'), 0, 0, 1, 24.0, false};
  EXPECT_TRUE(n.validate());
  auto bad = [&](auto change) {
    auto copy = n;
    change(copy);
    auto r = copy.validate();
    return !r && r.error().display() == "invalid: IMPORTED_VOICE_INVALID · invalid source, timing or gain";
  };
  EXPECT_TRUE(bad([](auto& c) { c.path = "/Tovra/audio/imported/n.wav"; }));
  EXPECT_TRUE(bad([](auto& c) { c.path = "Tovra/audio/imported/../n.wav"; }));
  EXPECT_TRUE(bad([](auto& c) { c.path = "Tovra/audio/other/n.wav"; }));
  EXPECT_TRUE(bad([](auto& c) { c.source_hash = std::string(63, 'a'); }));
  EXPECT_TRUE(bad([](auto& c) { c.duration_ms = 0; }));
  EXPECT_TRUE(bad([](auto& c) { c.timeline_start_ms = -1; }));
  EXPECT_TRUE(bad([](auto& c) { c.source_start_ms = INT64_MAX; }));
  EXPECT_TRUE(bad([](auto& c) { c.gain_db = 24.5; }));
  EXPECT_TRUE(bad([](auto& c) { c.gain_db = std::nan(""); }));
}

}  // namespace
}  // namespace tovra::bundle

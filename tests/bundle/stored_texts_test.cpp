#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/cue.hpp"
#include "bundle/forms.hpp"
#include "bundle/scene.hpp"
#include "bundle/scene_fix.hpp"
#include "bundle/sheet_concept.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::bundle {
namespace {

TEST(BundleStoredTexts, PlanJsonIsByteExact) {
  EXPECT_EQ(plan_to_text({}), "[]");
  EXPECT_EQ(plan_to_text({ConceptSceneB{1, "", "footage", std::nullopt}}),
            R"([{"no":1,"what":"","src":"footage","footageFile":null}])");
  EXPECT_EQ(plan_to_text({ConceptSceneB{-2, "เปิด \"ฉาก\"\n\x01", "mixed", "a/b.mp4"}, ConceptSceneB{}}),
            "[{\"no\":-2,\"what\":\"เปิด \\\"ฉาก\\\"\\n\\u0001\",\"src\":\"mixed\",\"footageFile\":\"a/b.mp4\"},"
            "{\"no\":0,\"what\":\"\",\"src\":\"\",\"footageFile\":null}]");
  EXPECT_EQ(tags_to_text({}), "[]");
  EXPECT_EQ(tags_to_text({"a/b.mp4", "ไทย.mov"}), R"(["a/b.mp4","ไทย.mov"])");
}

TEST(BundleStoredTexts, PlanJsonThatIsNotAPlanFails) {
  auto round = plan_from_text(R"( [{"no":1,"what":"w","src":"footage","footageFile":null,"extra":{}}] )");
  ASSERT_TRUE(round) << round.error().display();
  EXPECT_EQ(plan_to_text(*round), R"([{"no":1,"what":"w","src":"footage","footageFile":null}])");
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"no":1})", "json error: invalid type: map, expected a sequence at line 1 column 0"},
      {R"([{"no":1,"no":2}])", "json error: duplicate field `no` at line 1 column 14"},
      {R"([] x)", "json error: trailing characters at line 1 column 4"},
      {R"([{"no":2.0}])", "json error: invalid type: floating point `2.0`, expected i64 at line 1 column 10"},
      {R"([3])", "json error: invalid type: integer `3`, expected struct ConceptSceneB at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto r = plan_from_text(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().display(), c.message);
  }
  EXPECT_FALSE(tags_from_text(R"(["a",1])"));
  EXPECT_EQ(ok(tags_from_text(R"(["a"])")), std::vector<std::string>{"a"});
}

TEST(BundleStoredTexts, FixRevisionJsonIsByteExact) {
  SceneRevisionB r;
  r.src = "footage";
  EXPECT_EQ(revision_to_text(r),
            R"({"vo":"","why":"","aiNote":"","sketch":"","src":"footage","label":"","footageFile":null,)"
            R"("footageStartMs":null,"footageDurationMs":null,"motionSpecJson":null,"editableMotionJson":null,)"
            R"("sourceHash":null,"frameIds":[]})");
  r.footage_start_ms = -5;
  r.frame_ids = {"f1", "f2"};
  r.motion_spec_json = "{}";
  auto back = revision_from_text(revision_to_text(r));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
  // The push stores its keys in byte order; both orders read alike.
  auto sorted = revision_from_text(json::compact(json::to_value(r)));
  ASSERT_TRUE(sorted);
  EXPECT_EQ(*sorted, r);
}

TEST(BundleStoredTexts, FixRevisionJsonReadingRules) {
  auto empty = revision_from_text(" {} ");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, SceneRevisionB{});
  EXPECT_EQ(revision_from_text(R"({"vo":"a"} more)").error().display(),
            "json error: trailing characters at line 1 column 12");
  EXPECT_EQ(revision_from_text(R"({"vo":"a","vo":"b"})").error().display(),
            "json error: duplicate field `vo` at line 1 column 15");
  EXPECT_EQ(revision_from_text(R"({"vo":null})").error().display(),
            "json error: invalid type: null, expected a string at line 1 column 10");
  EXPECT_EQ(revision_from_text(R"({"frameIds":null})").error().display(),
            "json error: invalid type: null, expected a sequence at line 1 column 16");
  EXPECT_EQ(revision_from_text(R"("x")").error().display(),
            "json error: invalid type: string \"x\", expected struct SceneRevisionB at line 1 column 3");
  EXPECT_TRUE(revision_from_text(R"({"footageStartMs":null,"id":"ignored"})"));
}

TEST(BundleStoredTexts, VariationsJsonIsByteExact) {
  EXPECT_EQ(variations_to_text({}), "[]");
  EXPECT_EQ(variations_to_text({VariationB{"v1", "ฮุก", "warm", "done"}}),
            R"([{"id":"v1","hook":"ฮุก","tone":"warm","status":"done"}])");
  auto extra = variations_from_text(R"([{"id":"v1","hook":"h","tone":"t","status":"queued","fifth":[1]}])");
  ASSERT_TRUE(extra);
  EXPECT_EQ(variations_to_text(*extra), R"([{"id":"v1","hook":"h","tone":"t","status":"queued"}])");
  EXPECT_EQ(variations_from_text(R"([{"id":1}])").error().display(),
            "json error: invalid type: integer `1`, expected a string at line 1 column 8");
  EXPECT_EQ(variations_from_text(R"([{"id":"a","id":"b"}])").error().display(),
            "json error: duplicate field `id` at line 1 column 16");
  EXPECT_EQ(variations_from_text(R"([{"id":null}])").error().display(),
            "json error: invalid type: null, expected a string at line 1 column 11");
  EXPECT_EQ(variations_from_text(R"([], [])").error().display(),
            "json error: trailing characters at line 1 column 3");
}

TEST(BundleRecords, CueFormsAndReading) {
  auto cue = json::from_value<CueB>(json::Value::object());
  ASSERT_TRUE(cue);
  EXPECT_EQ(*cue, CueB{});
  CueB c{"c1", 2, -5, 1200, "สวัสดี", 1, true, 3, true};
  EXPECT_EQ(compact_text(c),
            R"({"id":"c1","ordinal":2,"startMs":-5,"endMs":1200,"text":"สวัสดี","words":1,"approved":true,"tries":3,"rejected":true})");
  EXPECT_EQ(json::compact(value_form(c)),
            R"({"approved":true,"endMs":1200,"id":"c1","ordinal":2,"rejected":true,"startMs":-5,"text":"สวัสดี","tries":3,"words":1})");
  auto refused = [](const char* v) {
    auto r = json::from_value<CueB>(*json::parse(std::string(R"({"startMs":)") + v + "}"));
    return r ? std::string("ok") : r.error().text();
  };
  EXPECT_EQ(refused("1200.5"), "invalid type: floating point `1200.5`, expected i64");
  EXPECT_EQ(refused("\"1200\""), "invalid type: string \"1200\", expected i64");
  EXPECT_EQ(refused("null"), "invalid type: null, expected i64");
  EXPECT_EQ(refused("-5"), "ok");
  EXPECT_EQ(json::from_value<CueB>(json::Value(true)).error().text(), "invalid type: boolean `true`, expected struct CueB");
  EXPECT_EQ(json::from_value<VariationB>(json::Value(2)).error().text(), "invalid type: integer `2`, expected struct VariationB");
}

}  // namespace
}  // namespace tovra::bundle

namespace tovra::bundle {
namespace {

std::string revision_value_error(const std::string& text) {
  auto r = SceneRevisionB::from_json(*json::parse(text));
  return r ? "ok" : r.error().text();
}

TEST(BundleSceneRevision, ReadingFromTextAndFromValue) {
  EXPECT_EQ(ok(SceneRevisionB::from_json_text("[]")), SceneRevisionB{});
  EXPECT_EQ(ok(SceneRevisionB::from_json(json::Value::array())), SceneRevisionB{});
  auto three = SceneRevisionB::from_json_text(R"(["a","b","c"])");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->vo + three->why + three->ai_note, "abc");
  std::string fourteen = R"(["","","","","","",null,null,null,null,null,null,[],1])";
  EXPECT_EQ(SceneRevisionB::from_json_text(fourteen).error().text(), "trailing characters at line 1 column 53");
  EXPECT_EQ(revision_value_error(fourteen), "invalid length 14, expected fewer elements in array");
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"vo":null})", "invalid type: null, expected a string"},
      {R"({"footageFile":null})", "ok"},
      {R"({"footageStartMs":-20})", "ok"},
      {R"({"footageStartMs":1500.0})", "invalid type: floating point `1500.0`, expected i64"},
      {R"({"footageStartMs":9223372036854775807})", "ok"},
      {R"({"footageStartMs":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"frameIds":null})", "invalid type: null, expected a sequence"},
      {R"({"frameIds":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"motionSpecJson":{}})", "invalid type: map, expected a string"},
      {R"({"VO":1,"mine":[[[]]]})", "ok"},
      {R"({"why":1,"vo":2})", "invalid type: integer `2`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(revision_value_error(c.text), c.message) << c.text;
  EXPECT_EQ(SceneRevisionB::from_json_text(R"({"why":1,"vo":2})").error().text(),
            "invalid type: integer `1`, expected a string at line 1 column 8");
}

TEST(BundleStoredTexts, VariationsTextEdgeCases) {
  EXPECT_TRUE(ok(variations_from_text("[]")).empty());
  auto one = variations_from_text("  [ {\"id\":\"v\"} ]  \n");
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0], (VariationB{"v", "", "", ""}));
  EXPECT_EQ(variations_from_text("null").error().display(),
            "json error: invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(variations_from_text("[] x").error().display(), "json error: trailing characters at line 1 column 4");
  EXPECT_EQ(variations_from_text(R"([["a","b","c","d","e"]])").error().display(),
            "json error: trailing characters at line 1 column 19");
  EXPECT_EQ(variations_from_text("").error().display(), "json error: EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(variations_from_text("x").error().display(), "json error: expected value at line 1 column 1");
  EXPECT_EQ(variations_from_text("[{\"id\":\"a\"}\n").error().display(),
            "json error: EOF while parsing a list at line 2 column 0");
  std::string deep = "[{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}]";
  EXPECT_EQ(variations_from_text(deep).error().display(), "json error: recursion limit exceeded at line 1 column 132");
}

TEST(BundleScenes, ArrayFormsAndMapOrder) {
  auto scene = json::from_value<SceneB>(*json::parse(R"(["s1",2,"Intro"])"));
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->id, "s1");
  EXPECT_EQ(scene->no, 2);
  EXPECT_EQ(scene->title, "Intro");
  json::Value long_scene = *json::parse(
      R"(["s",1,"","","","","","","",null,null,null,null,[],null,null,null,null,null,null,null,"",0])");
  EXPECT_EQ(json::from_value<SceneB>(long_scene).error().text(), "invalid length 23, expected fewer elements in array");
  json::Map<SceneFixB> fixes;
  for (const char* id : {"s1", "S2", "S10"}) fixes[id] = SceneFixB{};
  EXPECT_EQ(json::to_compact(fixes),
            R"({"S10":{"phase":"","revision":null},"S2":{"phase":"","revision":null},"s1":{"phase":"","revision":null}})");
  auto fix = json::from_value<json::Map<SceneFixB>>(*json::parse(R"({"s1":{"revision":null}})"));
  ASSERT_TRUE(fix);
  EXPECT_EQ(fix->at("s1"), SceneFixB{});
  EXPECT_EQ(json::from_value<json::Map<SceneFixB>>(*json::parse(R"({"s1":null})")).error().text(),
            "invalid type: null, expected struct SceneFixB");
  EXPECT_EQ(json::from_value<json::Map<SceneFixB>>(*json::parse("[]")).error().text(),
            "invalid type: sequence, expected a map");
  EXPECT_EQ(json::from_value<CueB>(*json::parse(R"({"approved":"yes"})")).error().text(),
            "invalid type: string \"yes\", expected a boolean");
}

}  // namespace
}  // namespace tovra::bundle

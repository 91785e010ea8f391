#include <gtest/gtest.h>

#include <string>

#include "bundle/forms.hpp"
#include "bundle/project_bundle.hpp"

namespace tovra::bundle {
namespace {

const std::string kDefaultCompact =
    R"({"id":"","name":"","revision":0,"proj":{"folder":"","salepage":"","brand":"","productSource":"",)"
    R"("productText":"","productFiles":[],"brief":"","mode":"","template":"","aspect":"","audioSource":"",)"
    R"("scanPlan":"","sheetChecked":false,"captions":{},"captionEdited":{},"excluded":{},"concepts":[],)"
    R"("conceptCustom":{},"conceptRounds":0,"dismissedConcepts":[],"briefCheck":null},"conceptPool":[],)"
    R"("sheetItems":[],"clips":[],"clipStates":{},"nav":{"phase":"setup","step":1,"maxStep":1,)"
    R"("activeClip":null,"clipStep":"storyboard"},"queue":[]})";

std::string decode_error(const std::string& text) {
  auto v = json::parse(text);
  if (!v) return "parse: " + v.error().text();
  auto r = decode(*v);
  return r ? "ok" : r.error().display();
}

TEST(BundleSnapshot, EmptyObjectIsTheDefaultBundle) {
  auto b = decode(json::Value::object());
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, ProjectBundle{});
  EXPECT_EQ(compact_text(*b), kDefaultCompact);
  auto skipped = decode(*json::parse(R"({"future":{"deep":[null,1.5]},"id":"p1"})"));
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->id, "p1");
}

TEST(BundleSnapshot, DecodingFailures) {
  EXPECT_EQ(decode_error(R"({"revision":"3"})"), "json error: invalid type: string \"3\", expected i64");
  EXPECT_EQ(decode_error(R"({"revision":3.5})"), "json error: invalid type: floating point `3.5`, expected i64");
  EXPECT_EQ(decode_error(R"({"revision":-3})"), "ok");
  EXPECT_EQ(decode_error(R"({"name":null})"), "json error: invalid type: null, expected a string");
  EXPECT_EQ(decode_error(R"({"proj":null})"), "json error: invalid type: null, expected struct ProjectStateB");
  EXPECT_EQ(decode_error(R"({"nav":{"phase":"setup"}})"), "json error: missing field `step`");
  EXPECT_EQ(decode_error(R"({"queue":[5]})"), "json error: invalid type: integer `5`, expected struct QueueViewB");
  EXPECT_EQ(decode_error(R"({"clipStates":null})"), "json error: invalid type: null, expected a map");
  EXPECT_EQ(decode_error(R"({"clipStates":[]})"), "json error: invalid type: sequence, expected a map");
  EXPECT_EQ(decode_error(R"({"clipStates":{"a":{},"b":{"cues":[{"startMs":1.5}]},"c":{}}})"),
            "json error: invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(decode_error("[]"), "ok");
  EXPECT_EQ(decode_error("\"bundle\""), "json error: invalid type: string \"bundle\", expected struct ProjectBundle");
  // The first failure in byte order of keys: `clips` sorts before `name`.
  EXPECT_EQ(decode_error(R"({"name":1,"clips":2})"), "json error: invalid type: integer `2`, expected a sequence");
}

TEST(BundleSnapshot, ClipStatesAreWrittenInByteOrderInEveryForm) {
  ProjectBundle b;
  b.clip_states["clip-9"] = ClipStateB{};
  b.clip_states["clip-10"] = ClipStateB{};
  b.clip_states["Clip-1"] = ClipStateB::fresh();
  std::string compact = compact_text(b);
  auto p1 = compact.find("\"Clip-1\":");
  auto p10 = compact.find("\"clip-10\":");
  auto p9 = compact.find("\"clip-9\":");
  EXPECT_TRUE(p1 < p10 && p10 < p9);
  std::string pretty = pretty_text(b);
  auto q1 = pretty.find("\"Clip-1\": ");
  auto q10 = pretty.find("\"clip-10\": ");
  auto q9 = pretty.find("\"clip-9\": ");
  EXPECT_TRUE(q1 < q10 && q10 < q9);
  EXPECT_EQ(compact_text(b), compact);
  EXPECT_EQ(pretty_text(b), pretty);
  // A state whose key names no clip decodes and keeps its state.
  auto back = decode(*json::parse(compact));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, b);
  auto from_pretty = json::from_text<ProjectBundle>(pretty);
  ASSERT_TRUE(from_pretty);
  EXPECT_EQ(*from_pretty, b);
}

TEST(BundleSnapshot, ValueFormOrdersMembersByKey) {
  json::Value v = value_form(ProjectBundle{});
  std::string keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys += it.key() + ",";
  EXPECT_EQ(keys, "clipStates,clips,conceptPool,id,name,nav,proj,queue,revision,sheetItems,");
  EXPECT_EQ(json::compact(v["nav"]), R"({"activeClip":null,"clipStep":"storyboard","maxStep":1,"phase":"setup","step":1})");
}

TEST(BundleSnapshot, PrettyFormIsByteExact) {
  ProjectBundle b;
  b.id = "p";
  b.name = "ร้าน";
  b.clips.push_back(ClipRecB{});
  b.clips[0].id = "c1";
  b.clips[0].status = "draft";
  ClipStateB s = ClipStateB::fresh();
  s.sub_tries["x"] = 1;
  b.clip_states["c1"] = s;
  b.proj.captions["i1"] = "a\"b";
  std::string expected =
      "{\n"
      "  \"id\": \"p\",\n"
      "  \"name\": \"ร้าน\",\n"
      "  \"revision\": 0,\n"
      "  \"proj\": {\n"
      "    \"folder\": \"\",\n"
      "    \"salepage\": \"\",\n"
      "    \"brand\": \"\",\n"
      "    \"productSource\": \"\",\n"
      "    \"productText\": \"\",\n"
      "    \"productFiles\": [],\n"
      "    \"brief\": \"\",\n"
      "    \"mode\": \"\",\n"
      "    \"template\": \"\",\n"
      "    \"aspect\": \"\",\n"
      "    \"audioSource\": \"\",\n"
      "    \"scanPlan\": \"\",\n"
      "    \"sheetChecked\": false,\n"
      "    \"captions\": {\n"
      "      \"i1\": \"a\\\"b\"\n"
      "    },\n"
      "    \"captionEdited\": {},\n"
      "    \"excluded\": {},\n"
      "    \"concepts\": [],\n"
      "    \"conceptCustom\": {},\n"
      "    \"conceptRounds\": 0,\n"
      "    \"dismissedConcepts\": [],\n"
      "    \"briefCheck\": null\n"
      "  },\n"
      "  \"conceptPool\": [],\n"
      "  \"sheetItems\": [],\n"
      "  \"clips\": [\n"
      "    {\n"
      "      \"dubLanguage\": null,\n"
      "      \"parentClipId\": null,\n"
      "      \"revisionNote\": \"\",\n"
      "      \"id\": \"c1\",\n"
      "      \"name\": \"\",\n"
      "      \"hook\": \"\",\n"
      "      \"status\": \"draft\",\n"
      "      \"pct\": 0,\n"
      "      \"failReason\": null,\n"
      "      \"conceptId\": null,\n"
      "      \"outputRelpath\": null\n"
      "    }\n"
      "  ],\n"
      "  \"clipStates\": {\n"
      "    \"c1\": {\n"
      "      \"scenes\": [],\n"
      "      \"fontDiagnostics\": [],\n"
      "      \"sceneApproved\": {},\n"
      "      \"sceneNote\": {},\n"
      "      \"sceneFix\": {},\n"
      "      \"vo\": null,\n"
      "      \"skipVoiceover\": false,\n"
      "      \"importedNarration\": null,\n"
      "      \"bgm\": null,\n"
      "      \"bgmOffsetDb\": null,\n"
      "      \"sfx\": {},\n"
      "      \"subtitleOn\": true,\n"
      "      \"subtitlePos\": \"bottom\",\n"
      "      \"subApproved\": {},\n"
      "      \"subText\": {},\n"
      "      \"subTries\": {\n"
      "        \"x\": 1\n"
      "      },\n"
      "      \"exported\": \"none\",\n"
      "      \"pumpedAspects\": {},\n"
      "      \"variations\": [],\n"
      "      \"capcutDraftAt\": null,\n"
      "      \"outputFps\": null,\n"
      "      \"cues\": []\n"
      "    }\n"
      "  },\n"
      "  \"nav\": {\n"
      "    \"phase\": \"setup\",\n"
      "    \"step\": 1,\n"
      "    \"maxStep\": 1,\n"
      "    \"activeClip\": null,\n"
      "    \"clipStep\": \"storyboard\"\n"
      "  },\n"
      "  \"queue\": []\n"
      "}";
  EXPECT_EQ(pretty_text(b), expected);
}

TEST(BundleSnapshot, TextFromTheDatabaseThatIsNotUtf8IsStillWritten) {
  ProjectBundle b;
  b.name = std::string("bad\xC3", 4);
  b.proj.captions[std::string("\xFF")] = "x";
  std::string text = compact_text(b);
  EXPECT_NE(text.find("\"name\":\"bad\xEF\xBF\xBD\""), std::string::npos);
  EXPECT_NE(text.find("\"captions\":{\"\xEF\xBF\xBD\":\"x\"}"), std::string::npos);
  EXPECT_TRUE(json::parse(text));
  EXPECT_NO_THROW(json::compact(value_form(b)));
}

TEST(BundleSaveArguments, DecodedInOrderWithTheNestingLimit) {
  auto ok = decode_save_args(R"({"projectId":"p","bundle":{"id":"p","revision":4},"baseRevision":4})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->project_id, "p");
  EXPECT_EQ(ok->bundle.revision, 4);
  EXPECT_EQ(ok->base_revision, 4);
  auto no_base = decode_save_args(R"({"projectId":"p","bundle":{},"baseRevision":null})");
  ASSERT_TRUE(no_base);
  EXPECT_FALSE(no_base->base_revision);
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {R"({"projectId":"p"})", "missing field `bundle`"},
      {R"({"bundle":{}})", "missing field `projectId`"},
      {R"({"projectId":"p","bundle":null})", "invalid type: null, expected struct ProjectBundle"},
      {R"({"projectId":"p","bundle":{"revision":1.0}})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"projectId":7,"bundle":null})", "invalid type: integer `7`, expected a string"},
      {R"({"projectId":"p","bundle":{},"baseRevision":3.0})", "invalid type: floating point `3.0`, expected i64"},
      {R"({"projectId":"p","bundle":{}} x)", "trailing characters at line 1 column 31"},
      {"[]", "invalid type: sequence, expected struct SaveBundleArgs"},
      // Deep nesting anywhere in the request, even under a key the bundle
      // skips, is refused before any decoding.
      {R"({"projectId":"p","bundle":{"extra":)" + std::string(200, '[') + std::string(200, ']') + "}}",
       "recursion limit exceeded at line 1 column 161"},
  };
  for (const auto& c : cases) {
    auto r = decode_save_args(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
  auto from_value = decode_save_args_value(json::Value::object({{"projectId", "p"}, {"bundle", nullptr}}));
  ASSERT_FALSE(from_value);
  EXPECT_EQ(from_value.error(), "invalid type: null, expected struct ProjectBundle");
  // A repeated key in the request keeps its later value, as any JSON value does.
  auto repeated = decode_save_args(R"({"projectId":"a","projectId":"b","bundle":{}})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->project_id, "b");
}

}  // namespace
}  // namespace tovra::bundle

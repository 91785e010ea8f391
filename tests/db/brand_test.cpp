#include "db/brand.hpp"
#include "json/write.hpp"

#include "project_fixture.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::db::project {
namespace {

using BrandKit = test::ProjectDbTest;
using models::BrandLook;

TEST_F(BrandKit, FreshProjectReadsEmptyAndWritesTrimmedRaisingRevision) {
  EXPECT_EQ(ok(get_brand_voice(conn, pid)), BrandVoice{});
  EXPECT_EQ(ok(get_brand_look(conn, pid)), BrandLook{});

  ok(set_brand_voice(conn, pid, {" Acme ", "\n friendly \t\n", "cheap", "/logos/a.png"}));
  EXPECT_EQ(ok(get_brand_voice(conn, pid)), (BrandVoice{"Acme", "friendly", "cheap", "/logos/a.png"}));
  ok(set_brand_voice(conn, pid, {}));
  EXPECT_EQ(ok(get_brand_voice(conn, pid)), BrandVoice{});

  ok(set_brand_look(conn, pid, {" #ff0000", "#000 ", "#fff", " Sarabun ", "/fonts/Sarabun.ttf"}));
  auto look = ok(get_brand_look(conn, pid));
  EXPECT_EQ(look, (BrandLook{"#ff0000", "#000", "#fff", "Sarabun", "/fonts/Sarabun.ttf"}));
  EXPECT_EQ(json::compact(models::to_json(look)),
            R"({"accent":"#ff0000","bg":"#000","text":"#fff","font":"Sarabun","fontFile":"/fonts/Sarabun.ttf"})");
  EXPECT_EQ(scalar("SELECT revision FROM projects"), 3);

  for (auto r : {set_brand_voice(conn, "nope", {}), set_brand_look(conn, "nope", {})}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "not found: project nope");
  }
  EXPECT_EQ(get_brand_voice(conn, "nope").error().display(), "not found: project nope");
  EXPECT_EQ(get_brand_look(conn, "nope").error().display(), "not found: project nope");
}

TEST(BrandVoiceArgument, ObjectAndArrayForms) {
  struct Case {
    const char* json;
    BrandVoice expected;
  };
  const Case cases[] = {
      {"{}", {}},
      {R"({"tone":"warm","extra":[1,{"x":2}],"logo_path":"/l.png"})", {"", "warm", "", "/l.png"}},
      {R"({"spelling_rule":"ACME","tone":"t","banned":"b","logo_path":"p"})", {"ACME", "t", "b", "p"}},
      {"[]", {}},
      {R"(["a","b"])", {"a", "b", "", ""}},
      {R"(["a","b","c","d"])", {"a", "b", "c", "d"}},
      {R"({"nested":{"tone":1,"tone":2}})", {}},
  };
  for (const auto& c : cases) {
    auto r = parse_brand_voice(c.json);
    ASSERT_TRUE(r.has_value()) << c.json << ": " << r.error().display();
    EXPECT_EQ(*r, c.expected) << c.json;
  }
  EXPECT_EQ(to_json(BrandVoice{"a", "b", "c", "d"}).dump(),
            R"({"spelling_rule":"a","tone":"b","banned":"c","logo_path":"d"})");
}

TEST(BrandVoiceArgument, Refusals) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"tone":"a","tone":"b"})", "json error: duplicate field `tone` at line 1 column 19"},
      {R"({"banned":3})", "json error: invalid type: integer `3`, expected a string at line 1 column 11"},
      {R"({"tone":null})", "json error: invalid type: null, expected a string at line 1 column 12"},
      {R"(["a",false])", "json error: invalid type: boolean `false`, expected a string at line 1 column 10"},
      {R"(["a","b","c","d","e"])", "json error: trailing characters at line 1 column 18"},
      {R"("tone")", "json error: invalid type: string \"tone\", expected struct BrandVoice at line 1 column 6"},
      {"1.5", "json error: invalid type: floating point `1.5`, expected struct BrandVoice at line 1 column 3"},
  };
  for (const auto& [json, message] : cases) {
    auto r = parse_brand_voice(json);
    ASSERT_FALSE(r.has_value()) << json;
    EXPECT_EQ(r.error().display(), message) << json;
  }
  auto broken = parse_brand_voice("{\"tone\":");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), AppError::Kind::Json);
}

}  // namespace
}  // namespace tovra::db::project

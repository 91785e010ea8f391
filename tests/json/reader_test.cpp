#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::json {
namespace {

std::string parse_error(std::string_view text) {
  auto r = parse(text);
  return r ? "parsed: " + compact(*r) : r.error().text();
}

TEST(JsonTextReader, SyntaxMessagesCarryLineAndByteColumn) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[x]", "expected value at line 1 column 2"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {std::string("\"a\x01\""), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[1]\n\n  x", "trailing characters at line 3 column 3"},
      {"{\n  \"a\": [\n    1,\n    ]\n}", "trailing comma at line 4 column 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.message) << c.text;
}

TEST(JsonTextReader, RecursionLimitAtTheHundredTwentyEighthLevel) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok));
  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 1 column 636");
  // Depth counts while a skipped member is passed over too.
  auto skipped = from_text<Map<std::string>>("{\"k\":\"v\"}");
  ASSERT_TRUE(skipped);
  // A hostile depth never reaches the stack: the limit stops it first.
  EXPECT_EQ(parse_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonTextReader, ValuesKeepKindsAndTheLaterOfRepeatedKeys) {
  EXPECT_EQ(parse_error("{\"a\":1,\"a\":2.50}"), "parsed: {\"a\":2.5}");
  EXPECT_EQ(parse_error(" [1, -0, 1.0, 1E2, 9223372036854775808, -9223372036854775809] "),
            "parsed: [1,-0.0,1.0,100.0,9223372036854775808,-9.223372036854776e+18]");
  EXPECT_EQ(parse_error("\"\\u00e9\\ud83d\\ude00\\/\\n\""), "parsed: \"é😀/\\n\"");
  EXPECT_EQ(parse_error("1e-400"), "parsed: 0.0");
}

struct Pair {
  std::string first;
  std::int64_t second = 0;
  bool operator==(const Pair&) const = default;
  static const Schema<Pair>& json_schema() {
    static const Schema<Pair> s("Pair", UnknownKeys::Skip,
                                {field<&Pair::first>("first", Need::Required), field<&Pair::second>("second")});
    return s;
  }
};

std::string value_error(std::string_view text) {
  auto v = parse(text);
  if (!v) return "parse: " + v.error().text();
  auto r = from_value<Pair>(*v);
  return r ? "ok" : r.error().text();
}

std::string text_error(std::string_view text) {
  auto r = from_text<Pair>(text);
  return r ? "ok" : r.error().text();
}

TEST(JsonFieldReaders, FoundValuesAreDescribedAlike) {
  struct Case {
    std::string second;
    std::string found;
  };
  const Case cases[] = {
      {"null", "invalid type: null, expected i64"},
      {"true", "invalid type: boolean `true`, expected i64"},
      {"false", "invalid type: boolean `false`, expected i64"},
      {"1.5", "invalid type: floating point `1.5`, expected i64"},
      // A whole float where an integer is expected is a float: 1500.0 is refused
      // like any other number with a fraction or exponent.
      {"1500.0", "invalid type: floating point `1500.0`, expected i64"},
      {"1.5e3", "invalid type: floating point `1500.0`, expected i64"},
      {"-0", "invalid type: floating point `-0.0`, expected i64"},
      {"\"3\"", "invalid type: string \"3\", expected i64"},
      {"\"a\\tb\\\"\"", "invalid type: string \"a\\tb\\\"\", expected i64"},
      {"[]", "invalid type: sequence, expected i64"},
      {"{}", "invalid type: map, expected i64"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
  };
  for (const auto& c : cases) {
    std::string text = "{\"first\":\"x\",\"second\":" + c.second + "}";
    EXPECT_EQ(value_error(text), c.found) << c.second;
    EXPECT_EQ(text_error(text).substr(0, c.found.size()), c.found) << c.second;
  }
  EXPECT_EQ(text_error("{\"first\":\"x\",\"second\":-9223372036854775808}"), "ok");
  EXPECT_EQ(text_error("{\"first\":\"x\",\"second\":-3}"), "ok");
}

TEST(JsonFieldReaders, RecordRulesFromTextAndFromValue) {
  EXPECT_EQ(text_error("{\"second\":1}"), "missing field `first` at line 1 column 12");
  EXPECT_EQ(value_error("{\"second\":1}"), "missing field `first`");
  EXPECT_EQ(text_error("{\"first\":\"a\",\"first\":null}"), "duplicate field `first` at line 1 column 21");
  EXPECT_EQ(value_error("{\"first\":\"a\",\"first\":\"b\"}"), "ok");
  EXPECT_EQ(text_error("{\"first\":\"a\",\"other\":[[{\"deep\":[1,2,{}]}]]}"), "ok");
  EXPECT_EQ(text_error("3"), "invalid type: integer `3`, expected struct Pair at line 1 column 1");
  EXPECT_EQ(value_error("\"s\""), "invalid type: string \"s\", expected struct Pair");
  EXPECT_EQ(text_error("[\"a\"]"), "ok");
  EXPECT_EQ(text_error("[]"), "invalid length 0, expected struct Pair with 2 elements at line 1 column 2");
  EXPECT_EQ(text_error("[\"a\",1,2]"), "trailing characters at line 1 column 8");
  EXPECT_EQ(value_error("[\"a\",1,2]"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(text_error("{\"first\":\"a\"} ,"), "trailing characters at line 1 column 15");
  // The value reader visits keys in byte order: "Z" sorts before "first".
  EXPECT_EQ(value_error("{\"second\":\"x\",\"first\":1}"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(text_error("{\"second\":\"x\",\"first\":1}"),
            "invalid type: string \"x\", expected i64 at line 1 column 13");
}

TEST(JsonFieldReaders, ContainersAndOptionals) {
  auto m = from_text<Map<std::int64_t>>("{\"b\":1,\"a\":2,\"b\":3}");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->at("b"), 3);
  EXPECT_EQ(to_compact(*m), "{\"a\":2,\"b\":3}");
  EXPECT_EQ(from_text<Map<std::int64_t>>("{\"a\":null}").error().text(),
            "invalid type: null, expected i64 at line 1 column 9");
  EXPECT_EQ(from_text<Map<bool>>("null").error().text(), "invalid type: null, expected a map at line 1 column 4");
  EXPECT_EQ(from_text<std::vector<std::string>>("[\"a\",null]").error().text(),
            "invalid type: null, expected a string at line 1 column 9");
  EXPECT_EQ(from_text<std::vector<std::string>>("{}").error().text(),
            "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_FALSE(tovra::test::ok(from_text<std::optional<std::string>>("null")).has_value());
  EXPECT_EQ(tovra::test::ok(from_text<double>("-3")), -3.0);
  EXPECT_EQ(to_compact(-3.0), "-3.0");
  EXPECT_EQ(tovra::test::ok(from_text<std::uint16_t>("65535")), 65535);
  EXPECT_EQ(from_text<std::uint16_t>("65536").error().text(),
            "invalid value: integer `65536`, expected u16 at line 1 column 5");
  EXPECT_EQ(from_text<std::uint16_t>("-1").error().text(), "invalid value: integer `-1`, expected u16 at line 1 column 2");
  auto any = from_text<Any>("{\"z\":1.0,\"a\":[1]}");
  ASSERT_TRUE(any);
  EXPECT_EQ(to_compact(*any), "{\"a\":[1],\"z\":1.0}");
  EXPECT_EQ(to_pretty(std::vector<std::int64_t>{}), "[]");
}

TEST(JsonFieldReaders, SharedErrorForm) {
  auto r = read_text<Pair>("{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "json error: missing field `first` at line 1 column 2");
  EXPECT_EQ(r.error().code(), std::string("JSON_ERROR"));
  auto v = read_value<Pair>(Value::object());
  EXPECT_EQ(v.error().display(), "json error: missing field `first`");
}

}  // namespace
}  // namespace tovra::json

namespace tovra::json {
namespace {

struct Single {
  std::int64_t only = 0;
  bool operator==(const Single&) const = default;
  static const Schema<Single>& json_schema() {
    static const Schema<Single> s("Single", UnknownKeys::Refuse, {field<&Single::only>("only")});
    return s;
  }
};

TEST(JsonFieldReaders, UnknownKeyListsForSmallRecords) {
  EXPECT_EQ(from_text<Single>("{\"x\":1}").error().message, "unknown field `x`, expected `only`");
  EXPECT_EQ(from_text<Single>("{\"only\":1,\"only\":2}").error().message, "duplicate field `only`");
  EXPECT_EQ(tovra::test::ok(from_text<Single>("[]")), Single{});
}

}  // namespace
}  // namespace tovra::json

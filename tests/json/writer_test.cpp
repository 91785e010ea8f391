#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/codec.hpp"
#include "json/number.hpp"
#include "json/write.hpp"

namespace tovra::json {
namespace {

TEST(JsonFloatText, FollowsTheNumberRule) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {2.5e20, "2.5e+20"},
      {1.5e-7, "1.5e-7"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-16.0, "-16.0"},
      {-12.25, "-12.25"},
      {123456.789, "123456.789"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.v), c.text) << c.text;
}

TEST(JsonFloatText, NonFiniteIsWrittenAsNull) {
  Writer w;
  w.begin_array();
  w.number(std::numeric_limits<double>::infinity());
  w.number(std::nan(""));
  w.end_array();
  EXPECT_EQ(w.text(), "[null,null]");
  EXPECT_TRUE(to_value(std::numeric_limits<double>::infinity()).is_null());
}

TEST(JsonFloatDisplay, ShowsAPointAndNoExponent) {
  EXPECT_EQ(float_display(1200.0), "1200.0");
  EXPECT_EQ(float_display(1.5), "1.5");
  EXPECT_EQ(float_display(1e16), "10000000000000000.0");
  EXPECT_EQ(float_display(1e-7), "0.0000001");
  EXPECT_EQ(float_display(-0.0), "-0.0");
}

TEST(JsonWriter, EscapesMinimallyAndKeepsThaiRaw) {
  std::string out;
  append_quoted(out, std::string("q\"b\\s/\b\t\n\f\r\x01\x1f\x7f", 14));
  EXPECT_EQ(out, "\"q\\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\"");
  out.clear();
  append_quoted(out, "สวัสดี ครับ");
  EXPECT_EQ(out, "\"สวัสดี ครับ\"");
  out.clear();
  append_quoted(out, std::string("a\0b", 3));
  EXPECT_EQ(out, "\"a\\u0000b\"");
}

TEST(JsonWriter, TextThatIsNotUtf8NeverBreaksAWrite) {
  std::string out;
  append_quoted(out, "ok\xff\xc3(\xe0\x80\x80" "end");
  EXPECT_EQ(out, "\"ok\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "end\"");
  // A generic value holding such text (for example read from a database
  // column) is written too, where nlohmann's own dump would throw.
  Value v = Value::object();
  v["k"] = std::string("\xff");
  EXPECT_EQ(compact(v), "{\"k\":\"\xEF\xBF\xBD\"}");
}

TEST(JsonWriter, GenericObjectsAreInByteOrderAtEveryDepth) {
  Value v = Value::object();
  v["clip-9"] = 1;
  v["clip-10"] = Value::object({{"b", 1}, {"B", 2}, {"a", Value::array({Value::object({{"z", 1}, {"Z", 0}})})}});
  v["Clip-1"] = nullptr;
  EXPECT_EQ(compact(v), R"({"Clip-1":null,"clip-10":{"B":2,"a":[{"Z":0,"z":1}],"b":1},"clip-9":1})");
  // Non-ASCII keys sort by their UTF-8 bytes, after every ASCII key.
  Value t = Value::object({{"ก", 1}, {"z", 2}, {"é", 3}});
  EXPECT_EQ(compact(t), R"({"z":2,"é":3,"ก":1})");
}

TEST(JsonWriter, PrettyUsesTwoSpacesAndNoFinalNewline) {
  Value v = Value::object();
  v["a"] = Value::array({1, 2});
  v["b"] = Value::object();
  v["c"] = Value::array();
  v["d"] = Value::object({{"x", "ไทย"}});
  EXPECT_EQ(pretty(v),
            "{\n"
            "  \"a\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"b\": {},\n"
            "  \"c\": [],\n"
            "  \"d\": {\n"
            "    \"x\": \"ไทย\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(pretty(Value::array()), "[]");
  EXPECT_EQ(pretty(Value(3)), "3");
}

TEST(JsonWriter, ANumberKeepsTheKindItWasReadAs) {
  const char* texts[] = {"1.0", "1", "-0.0", "1e+16", "[1.0,2,3.5,-7]", "18446744073709551615",
                         "-9223372036854775808", "{\"a\":1e2}"};
  const char* back[] = {"1.0", "1", "-0.0", "1e+16", "[1.0,2,3.5,-7]", "18446744073709551615",
                        "-9223372036854775808", "{\"a\":100.0}"};
  for (size_t i = 0; i < std::size(texts); ++i) {
    auto v = parse(texts[i]);
    ASSERT_TRUE(v) << texts[i];
    EXPECT_EQ(compact(*v), back[i]);
  }
}

TEST(JsonValue, SameValueKeepsNumberKindsApart) {
  auto v = [](const char* t) { return *parse(t); };
  EXPECT_TRUE(Value(1) == Value(1.0));  // why the helper exists
  EXPECT_FALSE(same_value(v("1"), v("1.0")));
  EXPECT_FALSE(same_value(v("{\"a\":[1]}"), v("{\"a\":[1.0]}")));
  EXPECT_TRUE(same_value(v("{\"b\":2,\"a\":[1,\"x\"]}"), v("{\"a\":[1,\"x\"],\"b\":2}")));
  EXPECT_TRUE(same_value(Value(std::uint64_t{5}), Value(std::int64_t{5})));
  EXPECT_FALSE(same_value(Value(std::int64_t{-1}), Value(std::uint64_t{18446744073709551615ull})));
  EXPECT_FALSE(same_value(v("null"), v("false")));
  EXPECT_TRUE(is_integer(v("3")));
  EXPECT_FALSE(is_integer(v("3.0")));
  EXPECT_EQ(as_i64(v("9223372036854775807")), std::optional<std::int64_t>(9223372036854775807));
  EXPECT_EQ(as_i64(v("9223372036854775808")), std::nullopt);
  EXPECT_EQ(as_i64(v("3.0")), std::nullopt);
}

}  // namespace
}  // namespace tovra::json

namespace tovra::json {
namespace {

TEST(JsonWriter, LineSeparatorsEscapedOnlyWhenAsked) {
  const std::string text = "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\xE2\x80\xA7";
  std::string minimal;
  append_quoted(minimal, text);
  EXPECT_EQ(minimal, "\"" + text + "\"");
  Writer w(Layout::Compact, Escapes::LineSeparators);
  w.begin_object();
  w.key("k\xE2\x80\xA8");
  w.string(text);
  w.end_object();
  EXPECT_EQ(w.text(), "{\"k\\u2028\":\"a\\u2028b\\u2029c\xE2\x80\xA7\"}");
}

}  // namespace
}  // namespace tovra::json

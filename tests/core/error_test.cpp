#include "error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra {
namespace {

TEST(AppError, DisplayAndWireCodes) {
  struct Case {
    AppError err;
    const char* code;
    const char* display;
  };
  const Case cases[] = {
      {AppError::db("no such table: x"), "DB_ERROR", "database error: no such table: x"},
      {AppError::io_text("Permission denied"), "IO_ERROR", "io error: Permission denied"},
      {AppError::json("EOF while parsing"), "JSON_ERROR", "json error: EOF while parsing"},
      {AppError::not_found("clip c1"), "NOT_FOUND", "not found: clip c1"},
      {AppError::revision_conflict("stale"), "REVISION_CONFLICT", "revision conflict: stale"},
      {AppError::invalid(""), "INVALID", "invalid: "},
      {AppError::other("plain T"), "ERROR", "plain T"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.err.code(), c.code);
    EXPECT_EQ(c.err.display(), c.display);
    auto wire = WireError::from_ref(c.err).to_json();
    EXPECT_EQ(wire.dump(), nlohmann::ordered_json({{"code", c.code}, {"message", c.display}}).dump());
    EXPECT_EQ(wire.begin().key(), "code");
  }
}

TEST(AppError, Quoting) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"a\tb\"c\\d", "\"a\\tb\\\"c\\\\d\""},
      {"line\nnext\r", "\"line\\nnext\\r\""},
      {"\v", "\"\\u{b}\""},
      {"\x7f", "\"\\u{7f}\""},
      {"\xc2\x85", "\"\\u{85}\""},
      {"\xc2\xa0", "\"\xc2\xa0\""},
      {"\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5", "\"สวัสดี\""},
      {std::string(1, '\0'), "\"\\u{0}\""},
  };
  for (const auto& c : cases) EXPECT_EQ(tovra::quoted(c.in), c.out) << c.in;
  EXPECT_EQ(quoted_list({}), "[]");
  EXPECT_EQ(quoted_list({"a", "b c"}), "[\"a\", \"b c\"]");
  std::string long_text(100000, 'x');
  EXPECT_EQ(tovra::quoted(long_text).size(), long_text.size() + 2);
}

Result<int> half(int v) {
  if (v % 2) return fail(AppError::invalid("odd"));
  return v / 2;
}
Result<int> quarter(int v) {
  int h = TRY(half(v));
  return TRY(half(h));
}

TEST(AppError, TryPropagates) {
  EXPECT_EQ(ok(quarter(8)), 2);
  EXPECT_EQ(quarter(6).error().display(), "invalid: odd");
}

}  // namespace
}  // namespace tovra

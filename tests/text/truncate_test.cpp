#include "text/truncate.hpp"

#include <gtest/gtest.h>

namespace tovra::text {
namespace {

std::string repeat(std::string_view unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(Truncate, HeadBytesWithEllipsis) {
  const std::string thai = "ก";  // 3 bytes: byte 8000 falls inside the 2667th character
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"exactly the limit", std::string(8000, 'a'), std::string(8000, 'a')},
      {"one byte over", std::string(8001, 'a'), std::string(8000, 'a') + "…"},
      {"9000 ASCII", std::string(9000, 'x'), std::string(8000, 'x') + "…"},
      {"Thai cut before the split character", repeat(thai, 3000), repeat(thai, 2666) + "…"},
      {"Thai ending on the boundary", repeat(thai, 2666) + "ab", repeat(thai, 2666) + "ab"},
  };
  for (const auto& c : cases) {
    auto out = head_bytes_with_ellipsis(c.input);
    EXPECT_EQ(out, c.expected) << c.name;
    EXPECT_LE(out.size(), 8003u) << c.name;
  }
}

}  // namespace
}  // namespace tovra::text

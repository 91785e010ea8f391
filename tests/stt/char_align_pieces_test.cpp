#include <gtest/gtest.h>

#include <string>

#include "stt/char_align.hpp"
#include "stt/pieces.hpp"
#include "text/utf8.hpp"

namespace tovra::stt {
namespace {

using char_align::Pair;

std::u32string u(std::string_view s) { return text::code_points(s); }

std::vector<std::string> piece_texts(std::string_view s) {
  const auto cs = u(s);
  std::vector<std::string> out;
  for (auto [a, b] : pieces(cs)) out.push_back(text::from_code_points(std::u32string_view(cs).substr(a, b - a)));
  return out;
}

TEST(CharAlign, IdenticalMiddleAndExtraCharacter) {
  auto same = char_align::align(U"abcd", U"abcd");
  ASSERT_TRUE(same);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ((*same)[i], (Pair{i, true}));

  auto middle = char_align::align(U"cde", U"abcdefg");
  ASSERT_TRUE(middle);
  EXPECT_EQ((*middle)[0], (Pair{2, true}));
  EXPECT_EQ((*middle)[2], (Pair{4, true}));

  auto extra = char_align::align(U"abXcd", U"abcd");
  ASSERT_TRUE(extra);
  EXPECT_EQ((*extra)[0], (Pair{0, true}));
  EXPECT_EQ((*extra)[1], (Pair{1, true}));
  EXPECT_FALSE((*extra)[2]);
  EXPECT_EQ((*extra)[3], (Pair{2, true}));
  EXPECT_EQ((*extra)[4], (Pair{3, true}));
}

TEST(CharAlign, FoldsOnlyAsciiCapitals) {
  auto hello = char_align::align(U"Hello", U"hello");
  ASSERT_TRUE(hello);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ((*hello)[i], (Pair{i, true}));
  // É and é are different characters here: the pairing is made, but not the same letter.
  auto accented = char_align::align(U"É", U"é");
  ASSERT_TRUE(accented);
  EXPECT_EQ((*accented)[0], (Pair{0, false}));
}

TEST(CharAlign, EmptyInputsAndSizeBound) {
  EXPECT_EQ(char_align::align(U"", U"abc")->size(), 0u);
  auto no_ref = char_align::align(U"ab", U"");
  ASSERT_TRUE(no_ref);
  EXPECT_EQ(no_ref->size(), 2u);
  EXPECT_FALSE((*no_ref)[0]);
  const std::u32string a(8000, U'a');
  EXPECT_FALSE(char_align::align(a, std::u32string(5001, U'a')));
  EXPECT_TRUE(char_align::align(a, std::u32string(5000, U'a')));
}

TEST(CharAlign, TieBreaks) {
  // "a" against "ab" in the last row: the diagonal (score 2) wins over trailing
  // characters; the "b" after is free.
  auto r = char_align::align(U"a", U"ba");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0], (Pair{1, true}));
  // "x" against "y": diagonal -1 equals the up gap (0 - 1): the diagonal wins.
  auto mismatch = char_align::align(U"x", U"y");
  ASSERT_TRUE(mismatch);
  EXPECT_EQ((*mismatch)[0], (Pair{0, false}));
  // A = "ab", B = "ba": in the last row at the end, up (A's "b" unaligned)
  // and left (skip B's "a") both score 1; up is taken, so "a" keeps index 1.
  auto swap = char_align::align(U"ab", U"ba");
  ASSERT_TRUE(swap);
  EXPECT_EQ((*swap)[0], (Pair{1, true}));
  EXPECT_FALSE((*swap)[1]);
}

TEST(Pieces, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"ok?! yes", {"ok?!", "yes"}},
      {"3.5 kg", {"3.5", "kg"}},
      {"end.Next", {"end.", "Next"}},
      {"end. a b", {"end. a b"}},
      {"a", {"a"}},
      {"a bc de", {"a", "bc", "de"}},
      {"  one   two  ", {"one", "two"}},
      {"", {}},
      {"ครับ。ต่อไป", {"ครับ。", "ต่อไป"}},
      {"1.000 ok", {"1.000", "ok"}},
  };
  for (const auto& c : cases) EXPECT_EQ(piece_texts(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tovra::stt

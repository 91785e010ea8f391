#include <gtest/gtest.h>

#include "stt/timing.hpp"
#include "text/utf8.hpp"

namespace tovra::stt {
namespace {

using Phrases = std::vector<analysis::Phrase>;

struct Brief {
  std::string text;
  std::int64_t start, end;
  std::optional<std::string> timing;
  std::optional<std::string> heard;
  bool operator==(const Brief&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Brief& b) {
  return o << "{" << b.text << " " << b.start << "-" << b.end << " " << b.timing.value_or("-") << " "
           << b.heard.value_or("-") << "}";
}

std::vector<Brief> brief(const std::optional<Phrases>& ps) {
  std::vector<Brief> out;
  if (!ps) return out;
  for (const auto& p : *ps) out.push_back(Brief{p.text, p.start_ms, p.end_ms, p.timing, p.heard_also});
  return out;
}

// One word per character, each `step` seconds long from `from`.
std::vector<Word> letters(std::string_view s, double from, double step) {
  std::vector<Word> out;
  for (char32_t c : text::code_points(s)) {
    out.push_back(Word{text::from_code_points(std::u32string(1, c)), from, from + step});
    from += step;
  }
  return out;
}

TEST(PhraseTimes, GapFilledAndJoined) {
  auto words = letters("abcdefgh", 0.0, 0.0625);       // 0 - 500 ms
  auto tail = letters("ijklmnop", 0.9, 0.0375);         // 900 - 1200 ms
  words.insert(words.end(), tail.begin(), tail.end());
  const auto got = brief(phrase_times_heard("abcdefgh xy zw ijklmnop", words, 0, 0, 2000, std::nullopt));
  EXPECT_EQ(got, (std::vector<Brief>{{"abcdefgh", 0, 500, {}, {}},
                                     {"xy zw", 500, 900, "window", {}},
                                     {"ijklmnop", 900, 1200, {}, {}}}));
}

TEST(PhraseTimes, LeadingUntimedPieces) {
  const auto words = letters("abcdefgh", 0.1, 0.05);
  const auto many = letters("abcdefghijklmnop", 0.1, 0.05);
  const auto thai = brief(phrase_times_heard("ครับ abcdefghijklmnop", many, 0, 0, 2000, std::nullopt));
  EXPECT_EQ(thai, (std::vector<Brief>{{"ครับ abcdefghijklmnop", 100, 900, "window", {}}}));
  const auto punct = brief(phrase_times_heard("-- abcdefgh", words, 0, 0, 2000, std::nullopt));
  EXPECT_EQ(punct, (std::vector<Brief>{{"-- abcdefgh", 100, 500, {}, {}}}));
}

TEST(PhraseTimes, HeldToTheWindowAndLetterTimes) {
  // Clip starts 250 ms before the window; tokens run past its end.
  const auto words = letters("abcdef", 0.0, 0.2);  // 0 - 1200 ms of the clip
  const auto ps = phrase_times_heard("abc def", words, 750, 1000, 1800, std::nullopt);
  ASSERT_TRUE(ps);
  ASSERT_EQ(ps->size(), 2u);
  EXPECT_EQ((*ps)[0].start_ms, 1000);
  EXPECT_EQ((*ps)[0].end_ms, 1350);
  // "a" was heard at 750, before the phrase start: 0.
  EXPECT_EQ((*ps)[0].letters, (std::vector<std::optional<std::int64_t>>{0, 0, 150}));
  EXPECT_EQ((*ps)[1].start_ms, 1350);
  EXPECT_EQ((*ps)[1].end_ms, 1800);
}

TEST(PhraseTimes, NoPhrases) {
  const auto words = letters("abcdef", 0.0, 0.1);
  EXPECT_FALSE(phrase_times_heard("xyz uvw", words, 0, 0, 2000, std::nullopt));
  EXPECT_FALSE(phrase_times_heard("abc", {}, 0, 0, 2000, std::nullopt));
  EXPECT_FALSE(phrase_times_heard("abc", words, 0, 2000, 2000, std::nullopt));
  std::string many;
  for (int i = 0; i < 201; ++i) many += "ab ";
  EXPECT_FALSE(phrase_times_heard(many, letters("ab", 0, 0.1), 0, 0, 2000, std::nullopt));
  std::string ok200;
  for (int i = 0; i < 200; ++i) ok200 += "ab ";
  std::string all;
  for (int i = 0; i < 200; ++i) all += "ab";
  EXPECT_TRUE(phrase_times_heard(ok200, letters(all, 0, 0.001), 0, 0, 2000, std::nullopt));
}

TEST(PhraseTimes, ThreeQuartersChoosesThePath) {
  // 8 letters, 6 matched: whole path; 5 matched: partial path (no "window" filler
  // for untimed letters inside a piece, and a one-letter-matched piece is untimed).
  const auto words = letters("abcdxy", 0.0, 0.1);
  const auto whole = brief(phrase_times_heard("abcd xyQQ", words, 0, 0, 2000, std::nullopt));
  EXPECT_EQ(whole, (std::vector<Brief>{{"abcd", 0, 400, {}, {}}, {"xyQQ", 400, 600, {}, {}}}));
  const auto partial = brief(phrase_times_heard("abcd xQQQ", letters("abcdx", 0.0, 0.1), 0, 0, 2000, std::nullopt));
  EXPECT_EQ(partial, (std::vector<Brief>{{"abcd", 0, 400, {}, {}}, {"xQQQ", 400, 2000, "window", {}}}));
}

TEST(PartialPhrases, TimedPiecesAndRuns) {
  // "abQ" has 2 same letters of 3: timed; the Q runs are untimed and take the
  // time left between, or up to the window end.
  std::vector<Word> words = letters("ab", 0.0, 0.1);
  const auto cd = letters("cd", 0.5, 0.1);
  words.insert(words.end(), cd.begin(), cd.end());
  EXPECT_EQ(brief(phrase_times_heard("abQ QQQQ cdQ QQQQ", words, 0, 0, 2000, std::nullopt)),
            (std::vector<Brief>{{"abQ", 0, 200, {}, {}},
                                {"QQQQ", 200, 500, "window", {}},
                                {"cdQ", 500, 700, {}, {}},
                                {"QQQQ", 700, 2000, "window", {}}}));
  // The same run squeezed to nothing (the next timed piece starts where the
  // previous one ended): the window gets no phrases.
  EXPECT_FALSE(phrase_times_heard("abQ QQQQ cdQ QQQQ", letters("abcd", 0.0, 0.1), 0, 0, 2000, std::nullopt));
  // Too few timed letters (below one sixth): none.
  EXPECT_FALSE(phrase_times_heard("abQ QQQQQQQQQQQQQQQQQQQQ", letters("ab", 0.0, 0.1), 0, 0, 2000, std::nullopt));
}

TEST(HeardAlso, SharesOfTheOtherReading) {
  const std::vector<Word> words{{"hello", 0.0, 0.5}, {"world", 0.6, 1.0}};
  const auto got = brief(phrase_times_heard("hello world", words, 0, 0, 2000, std::string_view("hello there world")));
  EXPECT_EQ(got, (std::vector<Brief>{{"hello", 0, 500, {}, "hello there"}, {"world", 600, 1000, {}, {}}}));

  // The other reading misses token characters: shares are rebuilt from the
  // tokens, single letters run together, longer words separated by blanks.
  const std::vector<Word> mixed{{"ab", 0.0, 0.2}, {"c", 0.2, 0.3}, {"d", 0.3, 0.4}, {"ef", 0.5, 0.7}};
  const auto rebuilt = brief(phrase_times_heard("abxd ef", mixed, 0, 0, 2000, std::string_view("zzz")));
  EXPECT_EQ(rebuilt, (std::vector<Brief>{{"abxd", 0, 400, {}, "ab cd"}, {"ef", 500, 700, {}, {}}}));

}

}  // namespace
}  // namespace tovra::stt

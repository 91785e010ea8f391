#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/source.hpp"
#include "stt/phrases.hpp"
#include "stt/records.hpp"
#include "stt/segments.hpp"
#include "support/result.hpp"

namespace tovra::stt {
namespace {

analysis::Phrase phrase(std::int64_t s, std::int64_t e, std::string text) {
  analysis::Phrase p;
  p.start_ms = s;
  p.end_ms = e;
  p.text = std::move(text);
  return p;
}

using test::IsErr;
using test::ok;

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value{};
}

TEST(Records, WordsFromAnAnswer) {
  const auto answer = parse(R"({"text":"  hi  ","language":" th ","words":[
    {"word":"a","start":1.2,"end":1.2},
    {"word":"b","start":1.3,"end":1.2},
    {"word":"c","start":-0.5,"end":1},
    {"word":"d","start":"1","end":2},
    {"word":"e","start":null,"end":2},
    {"word":"","start":0,"end":1},
    {"word":" ","start":0,"end":2},
    {"word":"f","start":-0.0,"end":3}]})");
  const auto r = reply_from_answer(answer);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "hi");
  EXPECT_EQ(r->language, std::optional<std::string>("th"));
  ASSERT_EQ(r->words.size(), 3u);
  EXPECT_EQ(r->words[0], (Word{"a", 1.2, 1.2}));
  EXPECT_EQ(r->words[1], (Word{" ", 0.0, 2.0}));
  EXPECT_EQ(r->words[2].word, "f");
  EXPECT_FALSE(std::signbit(r->words[2].start));

  for (auto text : {R"({"text":"x","words":{"a":1}})", R"({"text":"x","words":"no"})", R"({"text":"x"})"}) {
    const auto rr = reply_from_answer(parse(text));
    ASSERT_TRUE(rr);
    EXPECT_TRUE(rr->words.empty());
    EXPECT_EQ(rr->text, "x");
  }
  EXPECT_FALSE(reply_from_answer(parse(R"({"text":3})")));
  EXPECT_FALSE(reply_from_answer(parse(R"({"language":"th"})")).has_value());
  EXPECT_FALSE(reply_from_answer(parse(R"({"text":"","language":"   "})"))->language);
}

TEST(Records, StoredForm) {
  Reply r{"hi", std::nullopt, {}};
  EXPECT_EQ(stored_text(r), R"({"text":"hi","language":null})");
  EXPECT_EQ(ok(read_stored(stored_text(r))), r);
  Reply full{"สวัสดี", "th", {{"a", 0.0, 2.0}, {"b", 0.1234567890123, 1e-7}}};
  const auto text = stored_text(full);
  EXPECT_EQ(text.find(R"({"text":"สวัสดี","language":"th","words":[{"word":"a","start":0.0,"end":2.0})"), 0u) << text;
  EXPECT_EQ(ok(read_stored(text)), full);
  EXPECT_EQ(ok(read_stored(R"({"text":"x","words":[{"word":"a","start":0,"end":2}]})")).words[0].end, 2.0);
  EXPECT_EQ(ok(read_stored(R"({"text":"x","other":1})")).language, std::nullopt);
  EXPECT_THAT(read_stored(R"({"language":"th"})"), IsErr("JSON_ERROR", ""));
  EXPECT_THAT(read_stored(R"({"text":"a","text":"b"})"), IsErr("JSON_ERROR", ""));
  EXPECT_THAT(read_stored(R"({"text":"a","words":[{"word":"a","start":0}]})"), IsErr("JSON_ERROR", ""));
  EXPECT_THAT(read_stored(R"({"text":"a","language":3})"), IsErr("JSON_ERROR", ""));
}

TEST(CleanText, RunsAndPlausibility) {
  EXPECT_EQ(clean_text("aaaaaaaaa", 2000), "aaaaaa");
  EXPECT_EQ(clean_text("  a b  ", 2000), "a b");
  EXPECT_EQ(clean_text(std::string(25, 'a') + std::string(25, 'b'), 1000), "aaaaaabbbbbb");  // runs cut first
  std::string fifty, fifty_one;
  for (int i = 0; i < 50; ++i) fifty += (i % 2) ? 'a' : 'b';
  fifty_one = fifty + "c";
  EXPECT_EQ(clean_text(fifty, 1000), fifty);
  EXPECT_EQ(clean_text(fifty_one, 1000), "");
  EXPECT_EQ(clean_text("abababababa", 0), "");
  EXPECT_EQ(clean_text("ababababab", 0), "ababababab");
  EXPECT_EQ(clean_text("ab ab ab ab ab", 0), "ab ab ab ab ab");  // blanks do not count
}

TEST(MajorityLanguage, Table) {
  using P = ProbeResult;
  EXPECT_EQ(majority_language({P{4000, "TH"}, P{3000, " th "}, P{9000, "en"}}), std::optional<std::string>("th"));
  EXPECT_EQ(majority_language({P{9000, "th"}, P{4000, "en"}}), std::optional<std::string>("th"));
  EXPECT_EQ(majority_language({P{4000, "th"}, P{4000, "en"}}), std::optional<std::string>("en"));
  EXPECT_FALSE(majority_language({P{1, "th"}, P{1, "en"}, P{1, "ja"}}));
  EXPECT_FALSE(majority_language({P{1, "thai-th-x"}, P{1, std::nullopt}, P{1, "  "}}));
  EXPECT_FALSE(majority_language({}));
}

TEST(ToSegments, IdsKeepPositions) {
  std::vector<SpeechWindow> windows{{0, 900}, {1200, 2500}, {3000, 4000}, {5000, 6000}};
  std::vector<WindowText> texts(3);
  texts[0].text = "สวัสดี";
  texts[0].phrases = std::vector<analysis::Phrase>{};
  texts[1].text = " (เสียงเพลง) ";
  texts[2].text = "ครับ";
  texts[2].heard_also = analysis::HeardAlso{"ขับ", "grok"};
  texts[2].phrases = std::vector<analysis::Phrase>{phrase(3000, 4000, "ครับ")};
  const auto segs = to_segments(windows, texts);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].id, "s1");
  EXPECT_EQ(segs[0].end_ms, 900);
  EXPECT_FALSE(segs[0].phrases);
  EXPECT_EQ(segs[1].id, "s3");
  EXPECT_EQ(segs[1].start_ms, 3000);
  EXPECT_EQ(segs[1].heard_also, texts[2].heard_also);
  ASSERT_TRUE(segs[1].phrases);
  EXPECT_TRUE(no_speech("[music]"));
  EXPECT_FALSE(no_speech("(a) b"));
}

TEST(EngineIds, CurrentAndRederived) {
  const std::string current = "openrouter/x-ai/grok-stt-1.0+align4+tovra-vad-windows1";
  EXPECT_TRUE(phrases_current(current));
  EXPECT_FALSE(phrases_current("openrouter/x-ai/grok-stt-1.0+tovra-vad-windows1"));
  EXPECT_TRUE(phrases_current("whisper.cpp/large-v3-turbo"));
  EXPECT_EQ(engine_rederived("openrouter/x-ai/grok-stt-1.0+align3+tovra-vad-windows1"), current);
  EXPECT_EQ(engine_rederived("openrouter/x-ai/grok-stt-1.0+tovra-vad-windows1"), current);
  EXPECT_EQ(engine_rederived(current), current);
  EXPECT_EQ(engine_rederived("openrouter/a+b+align+align12+tovra-vad-windows1"),
            "openrouter/a+b+align+align4+tovra-vad-windows1");
  EXPECT_EQ(engine_rederived("whisper"), "whisper");
}

}  // namespace
}  // namespace tovra::stt

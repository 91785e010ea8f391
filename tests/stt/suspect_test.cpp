#include <gtest/gtest.h>

#include "json/write.hpp"
#include "stt/suspect.hpp"

namespace tovra::stt::suspect {
namespace {

analysis::Phrase phrase(std::int64_t s, std::int64_t e, std::string text) {
  analysis::Phrase p;
  p.start_ms = s;
  p.end_ms = e;
  p.text = std::move(text);
  return p;
}

std::vector<std::string> kinds(const std::vector<Flag>& flags) {
  std::vector<std::string> out;
  for (const auto& f : flags) out.push_back(f.kind);
  return out;
}

analysis::Segment seg(std::string id, std::int64_t s, std::int64_t e, std::string text) {
  analysis::Segment out;
  out.id = std::move(id);
  out.start_ms = s;
  out.end_ms = e;
  out.text = std::move(text);
  return out;
}

TEST(Suspect, UnreliableWindow) {
  for (std::string text : {"", "  ", "...!?"}) {
    const auto flags = suspect_spans(text, "th", Window{100, 900}, {});
    ASSERT_EQ(flags.size(), 1u) << text;
    EXPECT_EQ(flags[0].kind, "unreliable_window");
    EXPECT_EQ(flags[0].text, "");
    EXPECT_EQ(flags[0].start_ms, 100);
    EXPECT_EQ(flags[0].end_ms, 900);
    EXPECT_EQ(json::compact(to_json(flags, Window{100, 900})),
              R"([{"kind":"unreliable_window","note":"No reliable text for this window; recheck a wider window.","text":""}])");
    EXPECT_EQ(json::compact(to_json(flags, Window{0, 900}))
                  .find(R"("endMs":900)") != std::string::npos,
              true);
  }
}

TEST(Suspect, UnexpectedLanguageTable) {
  struct Case {
    std::string text;
    std::string lang;
    std::optional<std::set<std::string>> known;
    bool flagged;
  };
  const std::vector<Case> cases = {
      {"hello", "th", std::set<std::string>{}, true},
      {"hello", "th", std::nullopt, true},
      {"Hello", "th", {}, false},
      {"OK", "th", {}, false},
      {"iPhone", "th", {}, false},
      {"covid19", "th", {}, false},
      {"hello", "th", std::set<std::string>{"hello"}, false},
      {"one two three four", "th", {}, false},
      {"hello ครับ", "th", {}, false},
      {"hello", "en", {}, false},
      {"hello", " TH ", {}, true},
      {"Hello world", "th", {}, true},
  };
  for (const auto& c : cases) {
    Context ctx;
    ctx.known_words = c.known;
    const auto flags = suspect_spans(c.text, c.lang, Window{0, 1000}, ctx);
    const bool got = !flags.empty() && flags[0].kind == "unexpected_language";
    EXPECT_EQ(got, c.flagged) << c.text;
    if (got) {
      EXPECT_EQ(flags[0].text, c.text);
      EXPECT_EQ(flags[0].start_ms, 0);
    }
  }
}

TEST(Suspect, RepetitionTable) {
  struct Case {
    std::string text;
    std::vector<std::string> want;  // flag texts
  };
  const std::vector<Case> cases = {
      {"ไปไปไปไป", {"ไปไปไปไป"}},
      {"ha ha ha", {}},
      {"ha ha ha ha", {"ha ha ha ha"}},
      {"so ha ha ha ha end", {"ha ha ha ha"}},
      {"1212121212", {}},  // digits only: no letter in the unit
  };
  for (const auto& c : cases) {
    const auto flags = suspect_spans(c.text, std::nullopt, Window{0, 1000}, {});
    std::vector<std::string> got;
    for (const auto& f : flags)
      if (f.kind == "repetition") got.push_back(f.text);
    EXPECT_EQ(got, c.want) << c.text;
  }
  const auto whole = suspect_spans("ไปไปไปไป", std::nullopt, Window{5, 9}, {});
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].start_ms, 5);
  const auto part = suspect_spans("so ha ha ha ha end", std::nullopt, Window{5, 9}, {});
  ASSERT_EQ(part.size(), 1u);
  EXPECT_FALSE(part[0].start_ms);
  // A long unit needs only three copies.
  const std::string unit = "abcdefghijklmnop ";
  EXPECT_EQ(kinds(suspect_spans(unit + unit + unit, std::nullopt, std::nullopt, {})),
            std::vector<std::string>{"repetition"});
}

TEST(Suspect, ScriptMismatchRunsAndPhraseTimes) {
  const auto flags = suspect_spans("ครับ 中文, 字 ต่อไป", "th", Window{0, 3000}, {});
  ASSERT_EQ(kinds(flags), std::vector<std::string>{"script_mismatch"});
  EXPECT_EQ(flags[0].text, "中文, 字");
  EXPECT_FALSE(flags[0].start_ms);
  // No language: the rule does not run.
  EXPECT_TRUE(kinds(suspect_spans("ครับ 中文 ต่อไป", std::nullopt, std::nullopt, {})).empty());

  auto s = seg("s1", 1000, 4000, "ครับ 中文 ต่อไป ครับ ต่อไป ครับ");
  analysis::Phrase p1 = phrase(1000, 1500, "ครับ");
  analysis::Phrase p2 = phrase(1500, 2200, "中文 ต่อไป");
  s.phrases = std::vector{p1, p2};
  const auto per = for_segments({s}, 10000);
  ASSERT_EQ(per.size(), 1u);
  ASSERT_EQ(kinds(per[0]), std::vector<std::string>{"script_mismatch"});
  EXPECT_EQ(per[0][0].start_ms, 1500);
  EXPECT_EQ(per[0][0].end_ms, 2200);
}

TEST(Suspect, IsolatedShortAndGaps) {
  Context ctx{800, 1200, std::nullopt};
  EXPECT_EQ(kinds(suspect_spans("ครับ", "th", Window{0, 500}, ctx)), std::vector<std::string>{"isolated_short"});
  ctx.gap_before_ms = 400;
  EXPECT_TRUE(suspect_spans("ครับ", "th", Window{0, 500}, ctx).empty());

  // Last segment of a source without a duration: 500 ms of silence after it.
  std::vector<analysis::Segment> segs = {seg("s1", 1000, 5000, "ครับ ต่อไป ครับ ต่อไป"), seg("s2", 6000, 6400, "ครับ")};
  auto per = for_segments(segs, 0);
  EXPECT_TRUE(per[0].empty());
  EXPECT_EQ(kinds(per[1]), std::vector<std::string>{"isolated_short"});
  // Edited segments get no flags.
  segs[1].edited_text = "ครับ";
  per = for_segments(segs, 0);
  EXPECT_TRUE(per[1].empty());
}

TEST(Suspect, EditedSegmentsWordsStillCount) {
  std::vector<analysis::Segment> segs = {seg("s1", 0, 5000, "ครับ ต่อไป ครับ ต่อไป ครับ ต่อไป"),
                                         seg("s2", 5100, 6000, "hello"), seg("s3", 6100, 7000, "x")};
  segs[2].edited_text = "ครับ hello";
  auto per = for_segments(segs, 7000);
  EXPECT_TRUE(per[1].empty()) << "hello also occurs in the edited segment";
  segs[2].edited_text = "ครับ";
  per = for_segments(segs, 7000);
  EXPECT_EQ(kinds(per[1]), std::vector<std::string>{"unexpected_language"});
}

TEST(Suspect, AnnotateSegments) {
  std::vector<analysis::Segment> segs = {seg("s1", 0, 1000, "..."), seg("s2", 2000, 3000, "ครับ ต่อไป")};
  json::Value arr = json::Value::array();
  arr.push_back(json::Value{{"id", "s1"}});
  arr.push_back(json::Value{{"id", "s2"}});
  arr.push_back(json::Value{{"id", 3}});
  annotate_segments(arr, segs, 3000);
  ASSERT_TRUE(arr[0].contains("suspect"));
  EXPECT_EQ(arr[0]["suspect"][0]["kind"], "unreliable_window");
  EXPECT_FALSE(arr[0]["suspect"][0].contains("startMs"));
  EXPECT_FALSE(arr[1].contains("suspect"));
  EXPECT_FALSE(arr[2].contains("suspect"));
}

TEST(Suspect, UntranscribedGaps) {
  std::vector<analysis::Segment> segs = {seg("a", 15000, 20000, "x"), seg("b", 0, 2000, "y"), seg("c", 3000, 4000, "  ")};
  EXPECT_EQ(untranscribed_gaps(segs, 40000), (std::vector<Window>{{2000, 15000}, {20000, 40000}}));
  // 9999 ms is not a stretch; 10000 is.
  EXPECT_TRUE(untranscribed_gaps({seg("a", 9999, 10000, "x")}, 19999).empty());
  EXPECT_EQ(untranscribed_gaps({seg("a", 10000, 10001, "x")}, 0), (std::vector<Window>{{0, 10000}}));
}

TEST(Suspect, ScriptLanguageAndWords) {
  EXPECT_EQ(script_language("ครับ ต่อไป"), std::optional<std::string>("th"));
  EXPECT_EQ(script_language("Hello world"), std::optional<std::string>("en"));
  EXPECT_FALSE(script_language("Hello"));  // 5 letters: too few to tell
  EXPECT_FALSE(script_language("Hello world Привет мир"));
  EXPECT_EQ(words("  (hello), it's -- ok! "), (std::vector<std::string_view>{"hello", "it's", "ok"}));
  EXPECT_EQ(latin_words({"Hello it's e-mail ครับ a1 ..."}), (std::set<std::string>{"a1", "e-mail", "hello", "it's"}));
}

}  // namespace
}  // namespace tovra::stt::suspect

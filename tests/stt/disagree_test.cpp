#include <gtest/gtest.h>

#include "stt/disagree.hpp"

namespace tovra::stt::disagree {
namespace {

TEST(Disagree, ComparisonFormsTable) {
  struct Case {
    std::string text, want;
  };
  const std::vector<Case> cases = {
      {"สามสิบห้า", "35"},
      {"35", "35"},
      {"ร้อยยี่สิบ", "120"},
      {"สิบเอ็ด", "11"},
      {"ยี่สิบเอ็ด", "21"},
      {"หนึ่งล้าน", "1000000"},
      {"ล้าน", "1000000"},
      {"สองล้านห้าแสน", "2500000"},
      {"เอ็ด", "เอ็ด"},
      {"สองสาม", "23"},
      {"พันห้า", "1005"},
      {"๑๒๓", "123"},
      {"1, 2, 3", "123"},
      {"Hello, World!", "helloworld"},
      {"007", "007"},
      {"0", "0"},
      {"1234567890123", "1234567890123"},
      {"12สาม", "123"},
      {"ล้านล้านล้านล้าน", "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise(c.text), c.want) << c.text;
}

TEST(Disagree, SaraAmWrittenAsTwoCodePoints) {
  // U+0E19 U+0E4D U+0E32 (NIKHAHIT + SARA AA) against U+0E19 U+0E33 (SARA AM).
  EXPECT_EQ(normalise("\u0E19\u0E4D\u0E32"), normalise("\u0E19\u0E33"));
  EXPECT_EQ(normalise("\u0E19\u0E33"), "\u0E19\u0E33");
}

TEST(Disagree, SameSpeechAndFolding) {
  EXPECT_TRUE(same_speech("เฟซบุ๊ก", "Facebook"));
  EXPECT_TRUE(same_speech("", " . . "));
  EXPECT_TRUE(same_speech("สามสิบห้า", "35"));
  EXPECT_FALSE(same_speech("ยูทูบ", "google"));
  EXPECT_EQ(folded("ยูทูบ คอร์ส"), "youtubecourse");
}

TEST(Disagree, EngineLabels) {
  EXPECT_EQ(engine_label("x-ai/grok-stt-1.0"), "grok");
  EXPECT_EQ(engine_label("google/gemini-3.1-flash-lite"), "gemini");
  EXPECT_EQ(engine_label("Whisper"), "whisper");
  EXPECT_EQ(engine_label("openrouter/"), "");
  EXPECT_EQ(engine_label(" -a"), " -a");
}

TEST(Disagree, ItemReading) {
  const std::u32string c = U"เอ็ด";
  EXPECT_FALSE(item_at(c, 0, false));
  ASSERT_TRUE(item_at(c, 0, true));
  EXPECT_EQ(item_at(c, 0, true)->value, 1u);
}

}  // namespace
}  // namespace tovra::stt::disagree

#include "stt/config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/codec.hpp"
#include "json/source.hpp"
#include "log.hpp"
#include "stt/fail.hpp"
#include "stt/invalidate.hpp"
#include "stt/route.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "paid_ai/payer_world.hpp"

namespace tovra::stt {
namespace {

namespace fs = std::filesystem;

struct Warnings {
  std::vector<std::string> lines;
  Warnings() {
    log::set_observer([this](log::Level level, const std::string& line) {
      if (level == log::Level::Warn) lines.push_back(line);
    });
  }
  ~Warnings() { log::set_observer(nullptr); }
};

const std::string kOverride =
    R"({"model":"m/1","endpoint":"https://x.test/v1//","language":"th","maxWindowSeconds":20,"padMs":100,)"
    R"("concurrency":3,"textModel":"t/2","version":9})";

TEST(SttConfig, TheBuiltInDocumentAndItsEngineLabel) {
  const SttConfig c = config_in(std::nullopt);
  EXPECT_EQ(c, SttConfig{});
  EXPECT_EQ(engine_of(c), "openrouter/x-ai/grok-stt-1.0+align4+tovra-vad-windows1");
  EXPECT_TRUE(is_cloud_engine(engine_of(c)));
  EXPECT_FALSE(is_cloud_engine("whisper/large-v3-turbo"));
  // Stored as people read it: pretty-printed, the three keys for people first,
  // item 6 of the note after " ·" without a blank.
  const std::string doc(builtin_document());
  EXPECT_TRUE(doc.starts_with("{\n  \"version\": 1,\n  \"updatedAt\": \"2026-10-08\",\n  \"note\": \"ถอดเสียงผ่าน"));
  EXPECT_NE(doc.find("เวลาของแต่ละโทเคน"), std::string::npos);
  EXPECT_NE(doc.find("ระดับช่วงเหมือนเดิม ·language auto = "), std::string::npos);
  EXPECT_NE(doc.find(" · เว้นว่าง = ปิด\",\n  \"model\""), std::string::npos);
  EXPECT_TRUE(doc.ends_with("\"textModel\": \"google/gemini-3.1-flash-lite\"\n}\n"));
  const test::TempDir dir;
  EXPECT_EQ(config_in(dir.path()), SttConfig{});  // no file: quietly built-in
}

TEST(SttConfig, AFileReplacesTheDocumentWholeAndEditsApplyOnTheNextRead) {
  const test::TempDir dir;
  test::write_file(dir.path() / "stt-models.json", kOverride);
  SttConfig c = config_in(dir.path());
  EXPECT_EQ(c.model, "m/1");
  EXPECT_EQ(endpoint_base(c), "https://x.test/v1");
  EXPECT_EQ(c.pad_ms, 100);
  EXPECT_EQ(second_opinion_model(c), "t/2");
  EXPECT_EQ(engine_of(c), "openrouter/m/1+align4+tovra-vad-windows1");
  test::write_file(dir.path() / "stt-models.json",
                   R"({"model":"m/2","endpoint":"e","language":"auto","maxWindowSeconds":6,"padMs":0,"concurrency":0})");
  c = config_in(dir.path());
  EXPECT_EQ(c.model, "m/2");
  EXPECT_EQ(second_opinion_model(c), std::nullopt);  // absent: the second opinion is off
}

TEST(SttConfig, ABrokenFileGivesTheBuiltInDocumentAndOneWarningPerRead) {
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no padMs", R"({"model":"m","endpoint":"e","language":"th","maxWindowSeconds":9,"concurrency":1})",
       "missing field `padMs`"},
      {"negative concurrency",
       R"({"model":"m","endpoint":"e","language":"th","maxWindowSeconds":9,"padMs":1,"concurrency":-1})",
       "expected u64"},
      {"text after the object", kOverride + " x", "trailing characters"},
      {"repeated key", R"({"model":"m","model":"n","endpoint":"e","language":"th","maxWindowSeconds":9,"padMs":1,"concurrency":1})",
       "duplicate field `model`"},
      {"window beyond 32 bits",
       R"({"model":"m","endpoint":"e","language":"th","maxWindowSeconds":4294967296,"padMs":1,"concurrency":1})",
       "expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempDir dir;
    test::write_file(dir.path() / "stt-models.json", c.text);
    Warnings w;
    EXPECT_EQ(config_in(dir.path()), SttConfig{});
    EXPECT_EQ(config_in(dir.path()), SttConfig{});
    ASSERT_EQ(w.lines.size(), 2u);
    EXPECT_NE(w.lines[0].find("[tovra::stt][WARN] stt model file is unreadable: "), std::string::npos) << w.lines[0];
    EXPECT_NE(w.lines[0].find(c.reason), std::string::npos) << w.lines[0];
  }
  // Not UTF-8: unreadable, built-in without a word.
  const test::TempDir dir;
  test::write_file(dir.path() / "stt-models.json", "{\"model\":\"\xff\"}");
  Warnings w;
  EXPECT_EQ(config_in(dir.path()), SttConfig{});
  EXPECT_TRUE(w.lines.empty());
}

TEST(SttConfig, EffectiveLimitsLanguageAndSecondOpinion) {
  struct Case {
    std::uint32_t window_s;
    std::int64_t window_ms;
  };
  for (auto [s, ms] : std::vector<Case>{{0, 5000}, {3, 5000}, {5, 5000}, {6, 6000}, {15, 15000}}) {
    SttConfig c;
    c.max_window_seconds = s;
    EXPECT_EQ(max_window_ms(c), ms) << s;
  }
  for (auto [n, eff] : std::vector<std::pair<std::uint64_t, std::size_t>>{{0, 1}, {1, 1}, {8, 8}, {20, 8}}) {
    SttConfig c;
    c.concurrency = n;
    EXPECT_EQ(request_concurrency(c), eff) << n;
  }
  SttConfig c;
  for (const char* automatic : {"auto", "AUTO", "  ", ""}) {
    c.language = automatic;
    EXPECT_EQ(forced_language(c), std::nullopt) << automatic;
    EXPECT_EQ(language_for(c, "en"), "en");
    EXPECT_EQ(language_for(c, "Auto"), std::nullopt);
    EXPECT_EQ(language_for(c, std::nullopt), std::nullopt);
  }
  c.language = "th";
  EXPECT_EQ(language_for(c, "en"), "th");
  for (const std::optional<std::string>& off : {std::optional<std::string>(), std::optional<std::string>(" \t")}) {
    c.text_model = off;
    EXPECT_EQ(second_opinion_model(c), std::nullopt);
  }
  test::TempDir dir;
  test::write_file(dir.path() / "stt-models.json",
                   R"({"model":"m","endpoint":"e","language":"th","maxWindowSeconds":9,"padMs":1,"concurrency":1,"textModel":null})");
  EXPECT_EQ(second_opinion_model(config_in(dir.path())), std::nullopt);
}

TEST(SttFailText, TextsDetailsAndSlowingDown) {
  using K = SttFail::Kind;
  EXPECT_EQ(SttFail::key_rejected().display(), "OpenRouter ไม่รับคีย์นี้ ลองใส่คีย์ใหม่ที่หน้าตั้งค่า");
  EXPECT_EQ(SttFail::key_rejected("bad key").display(),
            "OpenRouter ไม่รับคีย์นี้ ลองใส่คีย์ใหม่ที่หน้าตั้งค่า (OpenRouter: bad key)");
  EXPECT_EQ(SttFail::openrouter_credits("low").display(), "เครดิตใน OpenRouter หมด เติมเครดิตแล้วลองอีกครั้ง (OpenRouter: low)");
  EXPECT_EQ(SttFail::failed("คำตอบไม่มีข้อความ").display(), "ถอดเสียงผ่าน OpenRouter ไม่สำเร็จ: คำตอบไม่มีข้อความ");
  EXPECT_TRUE(SttFail::unreachable("connection failed").display().ends_with("ต่อเน็ต (connection failed)"));

  struct Case {
    SttFail fail;
    bool slow;
  };
  const std::vector<Case> cases = {
      {SttFail::unreachable("HTTP 429"), true},      {SttFail::unreachable("HTTP 429 x"), true},
      {SttFail::unreachable("HTTP 503"), false},     {SttFail::unreachable("HTTP 42"), false},
      {SttFail::unreachable("connection failed"), false}, {SttFail::openrouter_credits(), true},
      {SttFail::credits_exhausted("1", "2"), false}, {SttFail::daily_cap(), false},
      {SttFail::key_rejected(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fail.slow_down(), c.slow) << c.fail.display();

  for (K k : {K::NoKey, K::CreditsExhausted, K::CreditsUnavailable, K::DailyCap, K::KeyRejected, K::OpenRouterCredits})
    EXPECT_TRUE(SttFail::of(k).payer_kind());
  EXPECT_FALSE(SttFail::unreachable("x").payer_kind());
  EXPECT_FALSE(SttFail::failed("x").payer_kind());

  const AppError e = to_app_error(SttFail::daily_cap());
  EXPECT_EQ(e.display(), "invalid: วันนี้ใช้เครดิตครบเพดานต่อวันแล้ว (กันเครดิตหายถ้ามีคนแอบใช้เครื่อง) พรุ่งนี้ทำต่อได้");
}

TEST(SttFailText, AmountsOfARefusalAreKeptOnlyAsAmountTexts) {
  auto body = json::parse(R"({"balanceMicro":1200,"requiredMicro":"3400","error":{"code":"X"}})");
  ASSERT_TRUE(body);
  const SttFail f = SttFail::credits_exhausted_from(*body);
  EXPECT_EQ(f.kind, SttFail::Kind::CreditsExhausted);
  EXPECT_EQ(f.balance_micro, std::nullopt);
  EXPECT_EQ(f.required_micro, "3400");
  EXPECT_EQ(f.display(), "เครดิต Tovra หมด เติมเครดิตแล้วลองอีกครั้ง ช่วงที่ถอดเสร็จแล้วไม่ต้องจ่ายซ้ำ");
  auto odd = json::parse(R"({"balanceMicro":"-5","requiredMicro":"1.5"})");
  ASSERT_TRUE(odd);
  const SttFail g = SttFail::credits_exhausted_from(*odd);
  EXPECT_EQ(g.balance_micro, std::nullopt);
  EXPECT_EQ(g.required_micro, std::nullopt);
}

TEST(SttRoute, TheFirstAnswerStandsUntilInvalidatedAndNoPayerMeansNoProject) {
  test::PayerWorld w;
  const fs::path folder = w.footage("P");
  invalidate();
  EXPECT_FALSE(enabled(w.inst()));
  EXPECT_FALSE(cloud_for(w.inst(), folder / "clip.mp4"));
  w.keys["openrouter-api-key"] = "sk-or-1";
  EXPECT_FALSE(enabled(w.inst()));  // cached until someone invalidates
  invalidate();
  EXPECT_TRUE(enabled(w.inst()));
  // A payer exists, but this project's outside run has no answer from the user.
  w.driven_by("P", "outside", "on_request");
  EXPECT_FALSE(cloud_for(w.inst(), folder / "clip.mp4"));
  w.answer({.key = "P", .answer = "allow_project", .payer = "own_key", .user_said = "yes", .chosen_payer = "own_key"});
  EXPECT_TRUE(cloud_for(w.inst(), folder / "clip.mp4"));
  w.keys.clear();
  invalidate();
  EXPECT_FALSE(cloud_for(w.inst(), folder / "clip.mp4"));
  invalidate();
}

}  // namespace
}  // namespace tovra::stt

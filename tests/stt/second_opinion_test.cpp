#include <gtest/gtest.h>

#include "json/source.hpp"
#include "stt/second_opinion.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace tovra::stt {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeService;

constexpr std::string_view kKey = "sk-or-v1-second-opinion-key-42";
constexpr const char* kChat = "/api/v1/chat/completions";
constexpr const char* kAltCredits = "/api/ai/audio/text";

struct Sleeps {
  std::vector<std::chrono::nanoseconds> asked;
  Sleeper sleeper() {
    return [this](std::chrono::nanoseconds d) { asked.push_back(d); };
  }
};

SttConfig config_for(const FakeService& s) {
  SttConfig c;
  c.endpoint = s.url("/api/v1");
  return c;
}

ai_provider::Endpoint own_key() { return ai_provider::Endpoint::OwnKey{std::string(kKey)}; }

std::string chat_answer(const std::string& content) {
  return R"({"choices":[{"message":{"content":)" + content + "}}]}";
}

TEST(SecondOpinion, OwnKeyBodyAndInstruction) {
  FakeService s;
  s.reply(kChat, FakeReply::json(chat_answer(R"("  สวัสดี  ")")));
  Sleeps sleeps;
  auto r = request_alt_text_until(own_key(), config_for(s), "google/gemini-3.1-flash-lite", "mp3", 2.5,
                                  std::string("th"), true, {}, {}, sleeps.sleeper());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "สวัสดี");
  const auto req = s.requests_to(kChat).at(0);
  EXPECT_FALSE(req.header("x-tovra-audio-seconds"));
  const auto body = json::parse(req.body);
  ASSERT_TRUE(body);
  const std::string instruction = (*body)["messages"][0]["content"][0]["text"].get<std::string>();
  EXPECT_EQ(instruction, alt_instruction(std::nullopt) + " Language: th.");
  EXPECT_EQ(alt_instruction(std::nullopt).size(), 212u);
  EXPECT_TRUE(alt_instruction(std::nullopt).ends_with("nothing else."));
  EXPECT_EQ(req.body.find(R"({"max_tokens":1024,"messages":[{"content":[{"text":)"), 0u) << req.body;
  EXPECT_NE(req.body.find(R"({"input_audio":{"data":"bXAz","format":"mp3"},"type":"input_audio"}],"role":"user"}],)"
                          R"("model":"google/gemini-3.1-flash-lite","temperature":0,"usage":{"include":true}})"),
            std::string::npos)
      << req.body;
}

TEST(SecondOpinion, CreditsBodyAndAudioSeconds) {
  FakeService s;
  s.reply(kAltCredits, FakeReply::json(R"({"text":" ok "})"));
  Sleeps sleeps;
  auto r = request_alt_text_until(ai_provider::Endpoint::Credits{s.url("/api/ai/"), "tok"}, SttConfig{}, "m", "mp3",
                                  2.5, std::nullopt, true, {}, {}, sleeps.sleeper());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "ok");
  const auto req = s.requests_to(kAltCredits).at(0);
  EXPECT_EQ(req.header("x-tovra-audio-seconds"), std::optional<std::string>("2.500"));
  EXPECT_EQ(req.body, R"({"input_audio":{"data":"bXAz","format":"mp3"},"model":"m"})");
  EXPECT_TRUE(req.header("X-Tovra-Idempotency-Key").value_or("").starts_with("stt_text:"));
}

TEST(SecondOpinion, RetriesAndFailures) {
  FakeService s;
  s.reply(kChat, FakeReply::json(R"({"error":{"message":"down"}})", 500));
  Sleeps sleeps;
  auto r = request_alt_text_until(own_key(), config_for(s), "m", "a", 1.0, std::nullopt, true, {}, {}, sleeps.sleeper());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, AltFail::Kind::Failed);
  EXPECT_EQ(r.error().message, "HTTP 500: down");
  EXPECT_EQ(s.requests_to(kChat).size(), 2u);
  EXPECT_EQ(sleeps.asked, (std::vector<std::chrono::nanoseconds>{1500ms}));

  FakeService empty;
  empty.reply(kChat, FakeReply::json(R"({"choices":[]})"));
  auto none = request_alt_text_until(own_key(), config_for(empty), "m", "a", 1.0, std::nullopt, true, {}, {}, sleeps.sleeper());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "no text");
  EXPECT_EQ(empty.requests().size(), 1u);

  FakeService refused;
  refused.reply(kChat, FakeReply::json(R"({"error":{"message":"no such model"}})", 404));
  auto off = request_alt_text_until(own_key(), config_for(refused), "m", "a", 1.0, std::nullopt, true, {}, {}, sleeps.sleeper());
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().kind, AltFail::Kind::Refused);
  EXPECT_EQ(off.error().message, "HTTP 404: no such model");
}

TEST(SecondOpinion, RefusalTurnsItOffForTheRunAndTheCacheAnswers) {
  test::TempDir dir;
  FakeService s;
  s.reply(kChat, FakeReply::json(R"({"error":{"message":"gone"}})", 404));
  AltRun run;
  run.config = config_for(s);
  run.text_model = "google/gemini-3.1-flash-lite";
  run.cache = Cache::open(dir.path());
  run.endpoint = own_key();
  Sleeps sleeps;
  run.sleeper = sleeps.sleeper();
  AltSlot a, b;
  second_opinion_step(run, a, 0, "window-0", 1.0, std::nullopt, {});
  EXPECT_TRUE(run.off.load());
  second_opinion_step(run, b, 1, "window-1", 1.0, std::nullopt, {});
  EXPECT_EQ(s.requests().size(), 1u);
  EXPECT_FALSE(a.text);
  EXPECT_FALSE(b.text);

  // A cached opinion is used without a payer, also with saved results only.
  AltRun saved;
  saved.text_model = "google/gemini-3.1-flash-lite";
  saved.cache = run.cache;
  saved.saved_only = true;
  saved.cache->put(cache_key("window-2", *saved.text_model, std::string("th")), Reply{"จาก cache", std::nullopt, {}});
  AltSlot c, d;
  second_opinion_step(saved, c, 2, "window-2", 1.0, std::string("th"), {});
  EXPECT_EQ(c.text, std::optional<std::string>("จาก cache"));
  second_opinion_step(saved, d, 2, "window-2", 1.0, std::nullopt, {});  // "auto" is another entry
  EXPECT_FALSE(d.text);
}

TEST(SecondOpinion, TextIsCleanedOfTheKeyBeforeItIsCachedOrUsed) {
  // Regression: the chat model's answer went into the cache and the window as
  // it came, so a key it echoed was stored in the clear.
  test::TempDir dir;
  FakeService s;
  s.reply(kChat, FakeReply::json(chat_answer("\"heard " + std::string(kKey) + "\"")));
  AltRun run;
  run.config = config_for(s);
  run.text_model = "m";
  run.cache = Cache::open(dir.path());
  run.endpoint = own_key();
  AltSlot slot;
  second_opinion_step(run, slot, 0, "audio", 1.0, std::nullopt, {});
  ASSERT_TRUE(slot.text);
  EXPECT_EQ(slot.text->find(kKey), std::string::npos) << *slot.text;
  const auto cached = run.cache->get(cache_key("audio", "m", std::nullopt));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->text, *slot.text);
  EXPECT_FALSE(cached->language);
  EXPECT_TRUE(cached->words.empty());
}

}  // namespace
}  // namespace tovra::stt

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "ai_provider/scope.hpp"
#include "json/source.hpp"
#include "stt/cloud_request.hpp"
#include "support/tls_server.hpp"

namespace tovra::stt {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeService;

constexpr std::string_view kKey = "sk-or-v1-secret-key-0123456789";
constexpr std::string_view kToken = "tovra-account-token-abcdef";

struct Sleeps {
  std::vector<std::chrono::nanoseconds> asked;
  Sleeper sleeper() {
    return [this](std::chrono::nanoseconds d) { asked.push_back(d); };
  }
};

SttConfig config_for(const FakeService& s) {
  SttConfig c;
  c.endpoint = s.url("/api/v1/");
  return c;
}

ai_provider::Endpoint own_key() { return ai_provider::Endpoint::OwnKey{std::string(kKey)}; }
ai_provider::Endpoint credits_at(const FakeService& s) {
  return ai_provider::Endpoint::Credits{s.url("/api/ai"), std::string(kToken)};
}

constexpr const char* kOwnPath = "/api/v1/audio/transcriptions";
constexpr const char* kCreditsPath = "/api/ai/audio/transcriptions";

TEST(AudioSeconds, FromWholeMilliseconds) {
  EXPECT_EQ(audio_seconds_text(std::int64_t{2007}), "2.007");
  EXPECT_EQ(audio_seconds_text(std::int64_t{15200}), "15.2");
  EXPECT_EQ(audio_seconds_text(std::int64_t{3000}), "3");
  EXPECT_EQ(audio_seconds_text(std::int64_t{0}), "0");
  EXPECT_EQ(audio_seconds_text(std::int64_t{2500}), "2.5");
  // Regression: a double ceiling of ms / 1000 × 1000 sent 2007 ms as "2.008".
  EXPECT_EQ(audio_seconds_text(2007 / 1000.0), std::optional<std::string>("2.007"));
  int high = 0;
  for (std::int64_t ms = 0; ms < 200'000; ++ms)
    if (audio_seconds_text(static_cast<double>(ms) / 1000.0) != audio_seconds_text(ms)) ++high;
  EXPECT_EQ(high, 0);
  EXPECT_EQ(audio_seconds_text(2.0004), std::optional<std::string>("2.001"));
  EXPECT_FALSE(audio_seconds_text(-0.001));
  EXPECT_FALSE(audio_seconds_text(1e6));
  EXPECT_FALSE(audio_seconds_text(std::nan("")));
}

TEST(CloudRequest, OwnKeyThree503sWithGrowingWaits) {
  FakeService s;
  s.reply(kOwnPath, FakeReply::json(R"({"error":{"message":"busy   right    now"}})", 503));
  Sleeps sleeps;
  auto r = request_text_until(own_key(), config_for(s), "mp3-bytes", std::nullopt, true, sleeps.sleeper(), {}, 2000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SttFail::Kind::Unreachable);
  EXPECT_EQ(r.error().detail, std::optional<std::string>("HTTP 503: busy right now"));
  EXPECT_EQ(s.requests_to(kOwnPath).size(), 3u);
  EXPECT_EQ(sleeps.asked, (std::vector<std::chrono::nanoseconds>{800ms, 3200ms}));
  // An own-key request carries none of the maker's headers.
  const auto req = s.requests_to(kOwnPath).front();
  EXPECT_EQ(req.header("authorization"), "Bearer " + std::string(kKey));
  EXPECT_EQ(req.header("x-title"), std::optional<std::string>("Tovra"));
  EXPECT_FALSE(req.header("X-Tovra-Idempotency-Key"));
  EXPECT_FALSE(req.header("x-tovra-audio-seconds"));
  EXPECT_EQ(req.body.find(R"({"input_audio":{"data":"bXAzLWJ5dGVz","format":"mp3"},"model":"x-ai/grok-stt-1.0",)"
                          R"("response_format":"verbose_json","temperature":0,"timestamp_granularities":["word","segment"]})"),
            0u)
      << req.body;
}

TEST(CloudRequest, StopBeforeAnyRequest) {
  FakeService s;
  Sleeps sleeps;
  auto r = request_text_until(own_key(), config_for(s), "a", std::nullopt, true, sleeps.sleeper(), [] { return true; }, 1000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, std::optional<std::string>("cancelled"));
  EXPECT_TRUE(s.requests().empty());
}

TEST(CloudRequest, OwnKeyRefusalsAndTheKeyRedacted) {
  FakeService s;
  s.reply(kOwnPath, FakeReply::json("{\"error\":{\"message\":\"bad key " + std::string(kKey) + "\"}}", 401));
  Sleeps sleeps;
  auto r = request_text_until(own_key(), config_for(s), "a", std::nullopt, true, sleeps.sleeper(), {}, 1000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SttFail::Kind::KeyRejected);
  ASSERT_TRUE(r.error().detail);
  EXPECT_EQ(r.error().detail->find(kKey), std::string::npos) << *r.error().detail;
  EXPECT_EQ(s.requests().size(), 1u);

  FakeService ok;
  ok.reply(kOwnPath, FakeReply::json("{\"text\":\" heard " + std::string(kKey) + " \",\"language\":\"th\"," +
                                     R"("words":[{"word":"heard","start":0,"end":0.5}]})"));
  auto good = request_text_until(own_key(), config_for(ok), "a", std::string("th"), true, sleeps.sleeper(), {}, 1000);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->reply.text.find(kKey), std::string::npos);
  EXPECT_EQ(good->reply.language, std::optional<std::string>("th"));
  EXPECT_EQ(good->reply.words.size(), 1u);
  EXPECT_FALSE(good->billing);
  EXPECT_NE(ok.requests().front().body.find(R"("language":"th")"), std::string::npos);
}

TEST(CloudRequest, CreditsAiUnavailableIsNotRetried) {
  FakeService s;
  s.reply(kCreditsPath, FakeReply::json(R"({"error":{"code":"AI_UNAVAILABLE"}})", 503));
  Sleeps sleeps;
  auto r = request_text_until(credits_at(s), SttConfig{}, "a", std::nullopt, true, sleeps.sleeper(), {}, 2007);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SttFail::Kind::CreditsUnavailable);
  ASSERT_EQ(s.requests_to(kCreditsPath).size(), 1u);
  const auto req = s.requests_to(kCreditsPath).front();
  EXPECT_EQ(req.header("x-tovra-audio-seconds"), std::optional<std::string>("2.007"));
  EXPECT_TRUE(req.header("X-Tovra-Idempotency-Key"));
  EXPECT_EQ(req.header("authorization"), "Bearer " + std::string(kToken));
}

TEST(CloudRequest, CreditsRateLimitedWidensTheLimit) {
  FakeService s;
  s.reply(kCreditsPath, FakeReply::json(R"({"error":{"code":"RATE_LIMITED"}})", 429).with_header("retry-after", "0"));
  Sleeps sleeps;
  auto r = request_text_until(credits_at(s), SttConfig{}, "a", std::nullopt, true, sleeps.sleeper(), {}, 1000);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, std::optional<std::string>("HTTP 429 RATE_LIMITED"));
  EXPECT_EQ(s.requests_to(kCreditsPath).size(), 8u);

  // A later 429 with another code narrows it to 3 again.
  FakeService t;
  std::atomic<int> n{0};
  t.route(kCreditsPath, [&](const test::FakeRequest&) {
    const int k = ++n;
    return FakeReply::json(k <= 4 ? R"({"error":{"code":"RATE_LIMITED"}})" : R"({"error":{"code":"SLOW"}})", 429)
        .with_header("retry-after", "0");
  });
  auto r2 = request_text_until(credits_at(t), SttConfig{}, "b", std::nullopt, true, sleeps.sleeper(), {}, 1000);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().detail, std::optional<std::string>("HTTP 429 SLOW"));
  EXPECT_EQ(t.requests_to(kCreditsPath).size(), 5u);
}

TEST(CloudRequest, CreditsIdempotencySettled) {
  FakeService s;
  s.reply(kCreditsPath,
          FakeReply::json(R"({"error":{"code":"IDEMPOTENCY_SETTLED","chargedMicro":"1200","ledgerId":"L1"}})", 409));
  Sleeps sleeps;
  auto r = ai_provider::with_project(std::string("proj-1"), [&] {
    return request_text_until(credits_at(s), SttConfig{}, "a", std::nullopt, true, sleeps.sleeper(), {}, 1000);
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, std::optional<std::string>("HTTP 409 IDEMPOTENCY_SETTLED"));
  const auto reqs = s.requests_to(kCreditsPath);
  ASSERT_EQ(reqs.size(), 4u);
  const std::string first = reqs[0].header("X-Tovra-Idempotency-Key").value_or("");
  EXPECT_TRUE(first.starts_with("stt:"));
  EXPECT_EQ(reqs[1].header("X-Tovra-Idempotency-Key"), first + ":r1");
  EXPECT_EQ(reqs[2].header("X-Tovra-Idempotency-Key"), first + ":r2");
  EXPECT_EQ(reqs[3].header("X-Tovra-Idempotency-Key"), first + ":r3");
  EXPECT_EQ(reqs[0].header("X-Tovra-Run"), std::optional<std::string>("project:proj-1"));
}

TEST(CloudRequest, CreditsSuccessCarriesTheCharge) {
  FakeService s;
  s.reply(kCreditsPath, FakeReply::json(R"({"text":"ok","language":" en "})")
                            .with_header("x-tovra-credits-charged-micro", "1500")
                            .with_header("x-tovra-ledger-id", "led-9"));
  Sleeps sleeps;
  auto r = request_text_until(credits_at(s), SttConfig{}, "a", std::nullopt, false, sleeps.sleeper(), {}, 1000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reply.text, "ok");
  ASSERT_TRUE(r->billing);
  EXPECT_EQ(r->billing->charged_micro, "1500");
  EXPECT_FALSE(s.requests().front().header("x-tovra-audio-seconds"));
}

TEST(CloudRequest, CreditsTimeoutsAreWaivedPastTheLimitAndA402CarriesItsAmounts) {
  FakeService s;
  std::atomic<int> n{0};
  s.route(kCreditsPath, [&](const test::FakeRequest&) {
    if (++n <= 4) return FakeReply::json(R"({"error":{"code":"TIMEOUT"}})", 408);
    return FakeReply::json(R"({"text":"late"})");
  });
  Sleeps sleeps;
  auto r = request_text_until(credits_at(s), SttConfig{}, "a", std::nullopt, true, sleeps.sleeper(), {}, 1000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reply.text, "late");
  EXPECT_EQ(s.requests().size(), 5u);
  EXPECT_EQ(sleeps.asked, (std::vector<std::chrono::nanoseconds>(4, 5s)));

  FakeService poor;
  poor.reply(kCreditsPath,
             FakeReply::json(R"({"error":{"code":"INSUFFICIENT","balanceMicro":"120","requiredMicro":7}})", 402));
  auto broke = request_text_until(credits_at(poor), SttConfig{}, "a", std::nullopt, true, sleeps.sleeper(), {}, 1000);
  ASSERT_FALSE(broke);
  EXPECT_EQ(broke.error().kind, SttFail::Kind::CreditsExhausted);
  EXPECT_EQ(broke.error().balance_micro, std::optional<std::string>("120"));
  EXPECT_FALSE(broke.error().required_micro);
  EXPECT_EQ(poor.requests().size(), 1u);
}

TEST(RefusalDetail, MessagesRawAndLength) {
  EXPECT_EQ(refusal_detail(R"({"error":{"message":"too   many\n requests","metadata":{"raw":" upstream said no "}}})", {}),
            std::optional<std::string>("too many requests · upstream said no"));
  EXPECT_EQ(refusal_detail(R"({"error":{"message":"upstream said no","metadata":{"raw":"said"}}})", {}),
            std::optional<std::string>("upstream said no"));
  EXPECT_EQ(refusal_detail(R"({"error":"plain"})", {}), std::optional<std::string>("plain"));
  EXPECT_EQ(refusal_detail(R"({"message":"top"})", {}), std::optional<std::string>("top"));
  const std::string long_body(600, 'x');
  EXPECT_EQ(refusal_detail(long_body, {}), std::optional<std::string>(std::string(500, 'x') + "…"));
  EXPECT_FALSE(refusal_detail("   ", {}));
  const auto redacted = refusal_detail("key " + std::string(kKey), {std::string(kKey)});
  ASSERT_TRUE(redacted);
  EXPECT_EQ(redacted->find(kKey), std::string::npos);
}

TEST(Nap, SlicesAndStops) {
  Sleeps s;
  EXPECT_TRUE(nap(s.sleeper(), 0ns, {}));
  EXPECT_TRUE(s.asked.empty());
  EXPECT_TRUE(nap(s.sleeper(), 600ms, {}));
  EXPECT_EQ(s.asked, (std::vector<std::chrono::nanoseconds>{600ms}));
  s.asked.clear();
  EXPECT_TRUE(nap(s.sleeper(), 600ms, [] { return false; }));
  EXPECT_EQ(s.asked, (std::vector<std::chrono::nanoseconds>{250ms, 250ms, 100ms}));
  int calls = 0;
  EXPECT_FALSE(nap(s.sleeper(), 600ms, [&] { return ++calls > 2; }));
}

}  // namespace
}  // namespace tovra::stt

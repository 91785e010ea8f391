#include "ai_provider/billing.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ai_provider/endpoint.hpp"

namespace tovra::ai_provider {
namespace {

using namespace std::chrono_literals;

TEST(IdempotencyKey, LengthPrefixedPartsGiveTheKnownKeys) {
  struct Case {
    std::vector<std::string> parts;
    const char* key;
  };
  const Case cases[] = {
      {{}, "stt:e3b0c44298fc1c149afbf4c8996fb92427ae41e4"},
      {{"abc"}, "stt:c3494ca1a2cf8eeb8a11ded316fb55b83c3bbbed"},
      {{"ab", "c"}, "stt:601d5476e2ccfe2c87a2bba7a322659734a05749"},
      {{"a", "bc"}, "stt:3fafa1cf2f19a7c1129beb20cf0983f73a489a22"},
  };
  for (const auto& c : cases) EXPECT_EQ(idempotency_key("stt", c.parts), c.key);
}

TEST(IdempotencyKey, KindNamesTheKeyButIsNotHashed) {
  EXPECT_EQ(idempotency_key("decisions", {"abc"}), "decisions:c3494ca1a2cf8eeb8a11ded316fb55b83c3bbbed");
  // An empty part still feeds its eight length bytes.
  EXPECT_NE(idempotency_key("stt", {""}), idempotency_key("stt", {}));
}

TEST(RetryAfter, SecondsCappedAtAMinuteAndNothingForTheRest) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::chrono::nanoseconds> want;
  };
  const Case cases[] = {
      {"2.5", 2500ms},
      {"1.5", 1500ms},
      {"90", 60s},
      {"600", 60s},
      {"60", 60s},
      {"0", 0s},
      {"1e1", 10s},
      {"-1", std::nullopt},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"NaN", std::nullopt},
      {"nan", std::nullopt},
      {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
      {"2s", std::nullopt},
      {" 2", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(retry_after(c.value), c.want) << c.value.value_or("(none)");
}

HeaderLookup headers(std::map<std::string, std::string> m) {
  return [m = std::move(m)](std::string_view name) -> std::optional<std::string> {
    auto it = m.find(std::string(name));
    if (it == m.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Billing, ReadsTheChargeOfACreditsAnswer) {
  const std::string charged = "x-tovra-credits-charged-micro";
  const std::string balance = "x-tovra-credits-balance-micro";
  const std::string ledger = "x-tovra-ledger-id";
  const std::string replayed = "x-tovra-replayed";
  struct Case {
    std::map<std::string, std::string> headers;
    std::optional<Billing> want;
  };
  const Case cases[] = {
      {{{charged, "1200"}, {balance, "98800"}, {ledger, "L1"}}, Billing{"1200", "98800", "L1", false}},
      {{{charged, "1200"}, {replayed, "1"}}, Billing{"0", std::nullopt, std::nullopt, true}},
      {{{charged, "1200"}, {replayed, "true"}}, Billing{"1200", std::nullopt, std::nullopt, false}},
      {{{charged, "1200"}, {replayed, " 1"}}, Billing{"1200", std::nullopt, std::nullopt, false}},
      {{{charged, "+5"}}, std::nullopt},
      {{{charged, "12.5"}}, std::nullopt},
      {{{charged, ""}}, std::nullopt},
      {{{charged, "-5"}}, std::nullopt},
      {{{charged, "9223372036854775808"}}, std::nullopt},
      {{{balance, "100"}}, std::nullopt},
      {{{charged, "9223372036854775807"}}, Billing{"9223372036854775807", std::nullopt, std::nullopt, false}},
      // A negative balance is left out; the charge stands.
      {{{charged, "5"}, {balance, "-300"}}, Billing{"5", std::nullopt, std::nullopt, false}},
      {{{charged, "5"}, {balance, " 300"}}, Billing{"5", std::nullopt, std::nullopt, false}},
      {{{charged, "5"}, {ledger, ""}}, Billing{"5", std::nullopt, "", false}},
  };
  for (const auto& c : cases) {
    auto got = billing(headers(c.headers));
    EXPECT_EQ(got.has_value(), c.want.has_value());
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want) << got->charged_micro;
    }
  }
}

TEST(TovraHeaders, KeyVersionAndARunReferenceOfAtMost160Bytes) {
  const Endpoint credits = Endpoint::Credits{"https://svc/api/ai", "tok"};
  const std::string run160(160, 'r');
  const std::string run161(161, 'r');

  auto h = credits.tovra_headers("stt:abc", run160, "0.4.0");
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0], (Header{"X-Tovra-Idempotency-Key", "stt:abc"}));
  EXPECT_EQ(h[1], (Header{"X-Tovra-App-Version", "0.4.0"}));
  EXPECT_EQ(h[2], (Header{"X-Tovra-Run", run160}));

  h = credits.tovra_headers("stt:abc", run161, "0.4.0");
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].first, "X-Tovra-Idempotency-Key");
  EXPECT_EQ(h[1].first, "X-Tovra-App-Version");

  EXPECT_EQ(credits.tovra_headers("k", std::nullopt).size(), 2u);
  // The version comes from the one version constant.
  EXPECT_EQ(credits.tovra_headers("k", std::nullopt)[1].second, kVersion);
}

TEST(TovraHeaders, NoneOnAnOwnKeyCall) {
  const Endpoint own = Endpoint::OwnKey{"sk-or-1"};
  EXPECT_TRUE(own.tovra_headers("stt:abc", "project:p1").empty());
  EXPECT_TRUE(own.tovra_headers("stt:abc", std::nullopt).empty());
}

TEST(Endpoint, PayerNamesAndSpeechEndpoint) {
  const Endpoint credits = Endpoint::Credits{"https://svc/api/ai", "tok"};
  const Endpoint own = Endpoint::OwnKey{"key"};
  EXPECT_EQ(credits.payer(), "credits");
  EXPECT_EQ(own.payer(), "own_key");
  EXPECT_EQ(credits.secret(), "tok");
  EXPECT_EQ(own.secret(), "key");
  EXPECT_EQ(credits.authorization(), "Bearer tok");
  EXPECT_EQ(credits.url("/decisions"), "https://svc/api/ai/decisions");
  EXPECT_EQ(Endpoint(Endpoint::Credits{"https://svc/api/ai//", "t"}).url("/x"), "https://svc/api/ai/x");
  EXPECT_EQ(own.url("/chat/completions", "https://openrouter.example/api/v1/"),
            "https://openrouter.example/api/v1/chat/completions");
  static_assert(SpeechEndpoint<Endpoint>);
  EXPECT_EQ(speech_endpoint(own), own);
}

}  // namespace
}  // namespace tovra::ai_provider

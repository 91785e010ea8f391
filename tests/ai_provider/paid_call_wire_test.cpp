// A paid call as callers make it, over real HTTP and HTTPS to the fake
// service: what the request carries and what is read back from the answer.
#include <gtest/gtest.h>

#include "ai_provider/billing.hpp"
#include "ai_provider/endpoint.hpp"
#include "ai_provider/scope.hpp"
#include "http/client.hpp"
#include "proxy_gate/gate.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace tovra::ai_provider {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeService;

class PaidCallWire : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    server_ = test::start_fake_service(GetParam(), dir_.path(), ca_);
    ASSERT_TRUE(server_) << "openssl could not make test certificates";
  }

  // Sends one call the way every paid caller does.
  http::Outcome call(const Endpoint& e, const std::string& key, const std::optional<std::string>& run) {
    http::Request r;
    r.method = "POST";
    r.url = e.url("/audio/transcriptions", server_->url("/v1/"));
    r.ca_file = ca_;
    r.timeout = 5s;
    r.headers.push_back({"Authorization", e.authorization()});
    for (auto& [name, value] : e.tovra_headers(key, run)) r.headers.push_back({name, value});
    r.body = "{}";
    return http::send(r);
  }
  Endpoint credits() const { return Endpoint::Credits{server_->url("/api/ai/"), "account-token"}; }

  test::TempDir dir_;
  std::optional<std::filesystem::path> ca_;
  std::unique_ptr<FakeService> server_;
};

TEST_P(PaidCallWire, CreditsCallCarriesKeyVersionAndRunUpTo160Bytes) {
  server_->reply("/api/ai/audio/transcriptions", FakeReply::json("{}"));
  const std::string key = idempotency_key("stt", {"ab", "c"});
  ASSERT_EQ(key, "stt:601d5476e2ccfe2c87a2bba7a322659734a05749");

  const std::string project(160 - std::string("project:").size(), 'p');
  ASSERT_TRUE(with_project(project, [&] { return call(credits(), key, run_ref()); }));
  ASSERT_TRUE(call(credits(), key, std::string(161, 'r')));

  auto seen = server_->requests_to("/api/ai/audio/transcriptions");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("authorization"), "Bearer account-token");
  EXPECT_EQ(seen[0].header("x-tovra-idempotency-key"), key);
  EXPECT_EQ(seen[0].header("x-tovra-app-version"), std::string(kVersion));
  EXPECT_EQ(seen[0].header("x-tovra-run"), "project:" + project);
  EXPECT_EQ(seen[1].header("x-tovra-idempotency-key"), key);
  EXPECT_EQ(seen[1].header("x-tovra-app-version"), std::string(kVersion));
  EXPECT_EQ(seen[1].header("x-tovra-run"), std::nullopt);
}

TEST_P(PaidCallWire, OwnKeyCallCarriesNoTovraHeader) {
  server_->reply("/v1/audio/transcriptions", FakeReply::json("{}"));
  ASSERT_TRUE(with_project("P", [&] { return call(Endpoint::OwnKey{"sk-or-1"}, "stt:x", run_ref()); }));
  auto seen = server_->requests_to("/v1/audio/transcriptions");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("authorization"), "Bearer sk-or-1");
  for (const auto& [name, value] : seen[0].headers) EXPECT_FALSE(name.starts_with("X-Tovra")) << name;
}

TEST_P(PaidCallWire, BillingReadFromTheAnswerHeaders) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<Billing> want;
  };
  const Case cases[] = {
      {{{"X-Tovra-Credits-Charged-Micro", "1200"}, {"X-Tovra-Credits-Balance-Micro", "5000"},
        {"X-Tovra-Ledger-Id", "led-1"}},
       Billing{"1200", "5000", "led-1", false}},
      {{{"x-tovra-credits-charged-micro", "1200"}, {"x-tovra-replayed", "1"}}, Billing{"0", {}, {}, true}},
      {{{"x-tovra-credits-charged-micro", "1200"}, {"x-tovra-replayed", "true"}}, Billing{"1200", {}, {}, false}},
      {{{"x-tovra-credits-charged-micro", "12.5"}}, std::nullopt},
      {{{"x-tovra-credits-charged-micro", "+5"}}, std::nullopt},
      {{{"x-tovra-credits-charged-micro", "7"}, {"x-tovra-credits-balance-micro", "-300"}}, Billing{"7", {}, {}, false}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/api/ai/case" + std::to_string(n++);
    auto reply = FakeReply::json("{}");
    for (const auto& [name, value] : c.headers) reply.with_header(name, value);
    server_->reply(path, reply);
    http::Request r;
    r.url = server_->url(path);
    r.ca_file = ca_;
    r.timeout = 5s;
    auto out = http::send(r);
    ASSERT_TRUE(out) << out.error().message;
    auto got = billing([&](std::string_view name) { return out->header(name); });
    EXPECT_EQ(got.has_value(), c.want.has_value()) << path;
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want) << path;
    }
  }
}

TEST_P(PaidCallWire, RetryAfterOfARefusalPausesTheKindAtThatOrigin) {
  struct Case {
    const char* value;
    std::optional<std::chrono::nanoseconds> want;
  };
  const Case cases[] = {{"2.5", 2500ms}, {"90", 60s}, {"0", 0s}, {"-1", std::nullopt}, {"inf", std::nullopt},
                        {"NaN", std::nullopt}, {"Fri, 18 Dec 2026 07:28:00 GMT", std::nullopt}};
  for (const auto& c : cases) {
    server_->reply("/api/ai/limited", FakeReply::json(R"({"code":"RATE_LIMITED"})", 429).with_header("Retry-After", c.value));
    http::Request r;
    r.url = server_->url("/api/ai/limited");
    r.ca_file = ca_;
    r.timeout = 5s;
    auto out = http::send(r);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->status, 429);
    EXPECT_EQ(retry_after(out->header("retry-after")), c.want) << c.value;
  }

  proxy_gate::Gate gate(proxy_gate::steady_clock());
  auto wait = retry_after("30");
  gate.rate_limited(server_->url("/api/ai/limited"), "stt", "RATE_LIMITED", wait);
  auto left = gate.server(proxy_gate::origin(server_->url("/"))).pause_left("stt", proxy_gate::steady_clock().now());
  ASSERT_TRUE(left);
  EXPECT_GT(*left, 29s);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, PaidCallWire, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

}  // namespace
}  // namespace tovra::ai_provider

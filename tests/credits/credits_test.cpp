#include "credits/credits.hpp"

#include <gtest/gtest.h>

#include "credits_fixture.hpp"
#include "hash/sha256.hpp"
#include "support/result.hpp"

namespace tovra::credits {
namespace {

using namespace test_support;
using test::FakeReply;
using test::IsErr;
using test::ok;

TEST(CreditAmounts, MicroAndBalanceTexts) {
  EXPECT_EQ(micro("0"), 0);
  EXPECT_EQ(micro("1200"), 1200);
  EXPECT_EQ(micro("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(micro("9223372036854775808"), std::nullopt);
  for (auto bad : {"", "+5", "-5", "12.5", " 1", "1 ", "1e3", "٣"}) EXPECT_EQ(micro(bad), std::nullopt) << bad;
  EXPECT_EQ(balance_micro("-2500"), -2500);
  EXPECT_EQ(balance_micro("2500"), 2500);
  EXPECT_EQ(balance_micro("-9223372036854775807"), -INT64_MAX);
  for (auto bad : {"-", "--1", "+1", "- 1", "1-", ""}) EXPECT_EQ(balance_micro(bad), std::nullopt) << bad;
}

class CreditsService : public CreditsFixture {};

TEST_P(CreditsService, SyncStoresTheBalanceCompactSortedAndBoundToTheAccount) {
  serve_balance("-1500");
  credits_ = make_client(server_->url("//"));  // trailing slashes are dropped
  auto view = ok(credits_->sync());
  EXPECT_EQ(view["balance_micro"], "-1500");
  EXPECT_TRUE(view["recent"].is_array());
  EXPECT_FALSE(view.contains("token_fingerprint"));

  auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/api/credits");
  EXPECT_EQ(seen[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_TRUE(seen[0].body.empty());

  const std::string text = file("cache.json");
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(text, json::compact(*parsed));  // compact, keys in byte order
  EXPECT_TRUE(text.starts_with(R"({"balance_micro":"-1500","recent":[],"synced_at_ms":)")) << text;
  EXPECT_TRUE(text.ends_with(R"(,"token_fingerprint":")" + hash::sha256_hex(kToken) + "\"}")) << text;
  EXPECT_EQ(balance_micro((*parsed)["balance_micro"].get<std::string>()), -1500);
  EXPECT_EQ(text.find(kToken), std::string::npos);
  std::error_code ec;
  EXPECT_EQ(std::filesystem::status(folder(), ec).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(folder() / "cache.json", ec).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(folder() / "cache.json.tmp"));
}

TEST_P(CreditsService, RecentChargesKeepOnlyWellFormedValues) {
  std::string forty = "[";
  for (int i = 0; i < 40; ++i) forty += std::string(i ? "," : "") + "\"tool_" + std::to_string(i) + "\"";
  forty += "]";
  const std::string ref160(160, 'r'), ref161(161, 'r');
  const std::string recent = R"([{"id":"c1","kind":"stt","credits":3,"createdAt":"2024-01-02T03:04:05Z","micro":"-5",)"
                             R"("tier":"std-1.0","requestKind":"chat:turn","toolNames":)" + forty +
                             R"(,"runRef":")" + ref160 + R"(","stepRef":")" + ref161 + R"("},)"
                             R"({"createdAt":"not a date","micro":"5.0","tier":")" + std::string(65, 't') +
                             R"(","requestKind":"has space","toolNames":["bad name","ok"],"runRef":"a\nb","stepRef":7},)"
                             R"({"createdAt":12,"toolNames":"x"}])";
  serve_balance("10", recent);
  auto view = ok(credits_->sync());
  ASSERT_EQ(view["recent"].size(), 3u);
  const auto& a = view["recent"][0];
  EXPECT_EQ(a["id"], "c1");
  EXPECT_EQ(a["credits"], 3);
  EXPECT_EQ(a["created_at_ms"], 1704164645000);
  EXPECT_EQ(a["micro"], "-5");
  EXPECT_EQ(a["tier"], "std-1.0");
  EXPECT_EQ(a["request_kind"], "chat:turn");
  ASSERT_EQ(a["tools"].size(), 32u);
  EXPECT_EQ(a["tools"][31], "tool_31");
  EXPECT_EQ(a["run_ref"], ref160);
  EXPECT_TRUE(a["step_ref"].is_null());
  const auto& b = view["recent"][1];
  EXPECT_TRUE(b["id"].is_null());
  EXPECT_EQ(b["created_at_ms"], 0);
  EXPECT_TRUE(b["micro"].is_null());
  EXPECT_TRUE(b["tier"].is_null());
  EXPECT_TRUE(b["request_kind"].is_null());
  EXPECT_EQ(b["tools"], json::Value::array({"ok"}));
  EXPECT_TRUE(b["run_ref"].is_null());
  EXPECT_TRUE(b["step_ref"].is_null());
  const auto& c = view["recent"][2];
  EXPECT_EQ(c["created_at_ms"], 0);
  EXPECT_TRUE(c["tools"].is_null());
}

TEST_P(CreditsService, BalanceMakesNoRequestAfterASyncAndSyncsForAnotherAccount) {
  serve_balance("700");
  ok(credits_->sync());
  server_->clear_requests();
  serve_balance("800");
  EXPECT_EQ(ok(credits_->balance())["balance_micro"], "700");  // however old
  EXPECT_TRUE(server_->requests().empty());

  ok(token_->set("another-account-token-xyz"));
  EXPECT_EQ(ok(credits_->balance())["balance_micro"], "800");
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_P(CreditsService, FailuresCarryTheCallersCodeAndLeaveTheCache) {
  serve_balance("100");
  ok(credits_->sync());
  const std::string before = file("cache.json");

  struct Case {
    const char* name;
    FakeReply reply;
    const char* code;
  };
  const std::string refused = R"({"ok":false,"code":"AI_UNAVAILABLE"})";
  std::vector<Case> cases = {
      {"200 refusal", FakeReply::json(refused), "CREDITS_UNAVAILABLE"},
      {"200 disabled", FakeReply::json(R"({"ok":false,"code":"CREDITS_DISABLED"})"), "CREDITS_UNAVAILABLE"},
      {"200 other code", FakeReply::json(R"({"ok":false,"code":"NOPE"})"), "CREDITS_UNREADABLE"},
      {"ok not the value true", FakeReply::json(R"({"ok":"true","balance":{"micro":"1"},"recent":[]})"),
       "CREDITS_UNREADABLE"},
      {"503 refusal", FakeReply::json(refused, 503), "CREDITS_UNREADABLE"},
      {"201", FakeReply::json(answer("5"), 201), "CREDITS_UNREADABLE"},
      {"not JSON", FakeReply::json("<html>"), "CREDITS_UNREADABLE"},
      {"plus sign", FakeReply::json(answer("+5")), "CREDITS_UNREADABLE"},
      {"inner space", FakeReply::json(answer("1 0")), "CREDITS_UNREADABLE"},
      {"no digits", FakeReply::json(answer("")), "CREDITS_UNREADABLE"},
      {"recent not a list", FakeReply::json(R"({"ok":true,"balance":{"micro":"5"},"recent":{}})"), "CREDITS_UNREADABLE"},
      {"redirect", FakeReply::redirect(server_->url("/elsewhere")), "CREDITS_UNREADABLE"},
  };
  server_->reply("/elsewhere", FakeReply::json(answer("999")));
  for (auto& c : cases) {
    server_->reply("/api/credits", c.reply);
    EXPECT_THAT(credits_->sync(), IsErr("INVALID", std::string(c.code) + ": credits request unavailable")) << c.name;
    EXPECT_EQ(file("cache.json"), before) << c.name;
  }
  EXPECT_TRUE(server_->requests_to("/elsewhere").empty());  // no redirect is followed

  test::FakeReply silent;
  silent.no_answer = true;
  server_->reply("/api/credits", silent);
  auto slow = Credits::create(server_->url(""), token_, data(),
                              Credits::Options{.ca_file = ca_, .timeout = std::chrono::milliseconds(300)});
  EXPECT_THAT(slow->sync(), IsErr("INVALID", "CREDITS_UNREADABLE: credits request unavailable"));
}

TEST_P(CreditsService, NoTokenFailsBeforeAnyRequestOrFile) {
  token_->clear();
  serve_balance("1");
  EXPECT_THAT(credits_->sync(), IsErr("INVALID", "credits request unavailable"));
  EXPECT_THAT(credits_->balance(), IsErr("INVALID", "credits request unavailable"));
  EXPECT_THAT(credits_->topup_link(), IsErr("INVALID", "credits request unavailable"));
  EXPECT_THAT(credits_->endpoint(), IsErr("INVALID", "credits request unavailable"));
  ok(token_->set("  \n"));
  EXPECT_THAT(credits_->sync(), IsErr("INVALID", "credits request unavailable"));
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_P(CreditsService, AnEchoedTokenIsStoredAndReturnedRedacted) {
  serve_balance("5", std::string(R"([{"id":"echo )") + kToken + R"(","kind":"data:image/png;base64,AAAA"}])");
  auto view = ok(credits_->sync());
  EXPECT_EQ(view["recent"][0]["id"], "echo [redacted]");
  EXPECT_EQ(view["recent"][0]["kind"], "[image omitted]");
  EXPECT_EQ(file("cache.json").find(kToken), std::string::npos);
  EXPECT_NE(file("cache.json").find("echo [redacted]"), std::string::npos);
}

TEST_P(CreditsService, TopUpLinkOnlyOnTheServicesOwnOrigin) {
  const std::string origin = server_->url("");
  const std::string other_scheme = GetParam() ? "http" : "https";
  struct Case {
    std::string url;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {origin + "/topup?session=1", true},
      {"http" + std::string(GetParam() ? "s" : "") + "://127.0.0.1:" + std::to_string(server_->port() + 1) + "/topup",
       false},
      {other_scheme + "://127.0.0.1:" + std::to_string(server_->port()) + "/topup", false},
      {std::string(GetParam() ? "https" : "http") + "://user:pw@127.0.0.1:" + std::to_string(server_->port()) + "/t",
       false},
      {"javascript:alert(1)", false},
  };
  for (const auto& c : cases) {
    server_->reply("/api/credits/topup-link", FakeReply::json(R"({"ok":true,"url":")" + c.url + "\"}"));
    auto link = credits_->topup_link();
    if (c.accepted) EXPECT_EQ(ok(link), c.url);
    else EXPECT_THAT(link, IsErr("INVALID", "TOPUP_UNAVAILABLE: credits request unavailable")) << c.url;
  }
  auto posted = server_->requests_to("/api/credits/topup-link");
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted[0].method, "POST");
  EXPECT_EQ(posted[0].body, "{}");
  EXPECT_EQ(posted[0].header("Content-Type"), "application/json");

  server_->reply("/api/credits/topup-link", FakeReply::json(R"({"ok":false,"code":"AI_UNAVAILABLE"})"));
  EXPECT_THAT(credits_->topup_link(), IsErr("INVALID", "TOPUP_UNAVAILABLE: credits request unavailable"));
  server_->reply("/api/credits/topup-link", FakeReply::json(R"({"ok":true})"));
  EXPECT_THAT(credits_->topup_link(), IsErr("INVALID", "TOPUP_UNAVAILABLE: credits request unavailable"));
}

TEST_P(CreditsService, ChargesNoteTheBalanceAndReachEveryListener) {
  std::vector<Charge> seen;
  credits_->on_charge([&](Charge c) { seen.push_back(std::move(c)); });
  credits_->on_charge([&](Charge c) { seen.push_back(std::move(c)); });
  Charge charge{.kind = "stt", .project = "p1",
                .billing = {.charged_micro = "1200", .balance_micro = "8800", .ledger_id = "L1", .replayed = false}};
  credits_->record_charge(charge);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].billing, charge.billing);
  EXPECT_EQ(seen[1].project, "p1");
  auto view = ok(credits_->balance());  // noted, so no request
  EXPECT_EQ(view["balance_micro"], "8800");
  EXPECT_EQ(view["recent"], json::Value::array());
  EXPECT_TRUE(server_->requests().empty());

  credits_->note_balance("-3");
  EXPECT_EQ(ok(credits_->balance())["balance_micro"], "-3");
  credits_->note_balance("1.5");  // unreadable: nothing changes
  EXPECT_EQ(ok(credits_->balance())["balance_micro"], "-3");
}

TEST_P(CreditsService, EndpointAndProviderCarryTheAiAddressAndToken) {
  auto e = ok(credits_->endpoint());
  EXPECT_EQ(e.base_url, server_->url("/api/ai"));
  EXPECT_EQ(e.token, kToken);
  auto p = ok(credits_->provider());
  EXPECT_EQ(p["mode"], "credits");
  EXPECT_EQ(p["base_url"], server_->url("/api/ai"));
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, CreditsService, ::testing::Values(false, true), plain_or_tls);

TEST(CreditsAddressRule, TheTokenIsNotSentToAPlainAddressOffTheMachine) {
  test::TempDir dir;
  auto token = std::make_shared<MemoryTokenStore>(kToken);
  std::string lines;
  log::set_observer([&](log::Level, const std::string& line) { lines += line + "\n"; });
  // Resolves to this machine, but is not a loopback name: refused before any connection.
  test::FakeService server;
  server.reply("/api/credits", FakeReply::json(R"({"ok":true,"balance":{"micro":"1"},"recent":[]})"));
  const std::string address = "http://127.0.0.1.nip.io.invalid:" + std::to_string(server.port());
  auto credits = Credits::create(address, token, dir.path(), {});
  EXPECT_THAT(credits->sync(), IsErr("INVALID", "CREDITS_UNREADABLE: credits request unavailable"));
  EXPECT_THAT(credits->topup_link(), IsErr("INVALID", "TOPUP_UNAVAILABLE: credits request unavailable"));
  EXPECT_THAT(credits->endpoint(), IsErr("INVALID", "CREDITS_UNAVAILABLE: credits request unavailable"));
  log::set_observer(nullptr);
  EXPECT_TRUE(server.requests().empty());
  size_t first = lines.find("refusing to send the account token to \"" + address + "\"");
  ASSERT_NE(first, std::string::npos) << lines;
  EXPECT_EQ(lines.find("refusing to send", first + 1), std::string::npos) << "logged once";
  EXPECT_EQ(lines.find(kToken), std::string::npos);
}

}  // namespace
}  // namespace tovra::credits

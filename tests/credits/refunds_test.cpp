#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "credits/credits.hpp"
#include "credits_fixture.hpp"
#include "support/result.hpp"

namespace tovra::credits {
namespace {

using namespace test_support;
using test::FakeReply;
using test::FakeRequest;
using test::ok;

std::vector<std::string> ids(int n, const std::string& prefix = "L") {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

std::vector<std::string> texts(const json::Value& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v.get<std::string>());
  return out;
}

// Answers a refund call by a script that sees the batch and its number.
using Script = std::function<FakeReply(const std::vector<std::string>& batch, int call)>;

class CreditRefunds : public CreditsFixture {
 protected:
  void script(Script s) {
    calls_ = 0;
    server_->route("/api/credits/refunds", [this, s = std::move(s)](const FakeRequest& req) {
      auto body = json::parse(req.body);
      std::vector<std::string> batch;
      if (body && (*body)["ledgerIds"].is_array()) batch = texts((*body)["ledgerIds"]);
      return s(batch, ++calls_);
    });
  }
  // Refunds every identifier of the batch at 10 micro-credits each.
  static FakeReply refund_all(const std::vector<std::string>& batch, const std::string& balance = "900") {
    json::Value refunded = json::Value::array();
    for (const auto& id : batch) refunded.push_back({{"ledgerId", id}, {"micro", "10"}});
    json::Value a = {{"ok", true}, {"refunded", refunded}, {"skipped", json::Value::array()},
                     {"balance", {{"micro", balance}}}};
    return FakeReply::json(json::compact(a));
  }
  std::vector<json::Value> stored() {
    auto all = json::parse(file("refunds-pending.json"));
    std::vector<json::Value> out;
    if (all && all->is_array())
      for (auto& r : *all) out.push_back(r);
    return out;
  }
  std::atomic<int> calls_{0};
};

TEST_P(CreditRefunds, BatchesOfFiftyAndAFailedBatchKeepsExactlyItsIdentifiers) {
  script([](const auto& batch, int) { return refund_all(batch); });
  auto all = credits_->refund("task-1", "chat:c1/task:task-1", ids(120));
  EXPECT_EQ(calls_, 3);
  EXPECT_EQ(all["refunded_micro"], "1200");
  EXPECT_EQ(all["pending"], false);
  EXPECT_EQ(all["balance_micro"], "900");
  EXPECT_EQ(all["refunded"].size(), 120u);
  EXPECT_TRUE(stored().empty());
  auto sent = server_->requests_to("/api/credits/refunds");
  ASSERT_EQ(sent.size(), 3u);
  auto first = json::parse(sent[0].body);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["ledgerIds"].size(), 50u);
  EXPECT_EQ((*first)["reason"], "loop_guard");
  EXPECT_EQ((*first)["runRef"], "chat:c1/task:task-1");
  EXPECT_EQ(json::parse(sent[2].body)->at("ledgerIds").size(), 20u);
  EXPECT_EQ(ok(credits_->balance())["balance_micro"], "900");  // noted from the answer

  server_->clear_requests();
  script([](const auto& batch, int call) { return call == 2 ? FakeReply::json("down", 503) : refund_all(batch); });
  auto part = credits_->refund("task-2", "job:j2", ids(120, "M"));
  EXPECT_EQ(part["pending"], true);
  EXPECT_EQ(part["refunded_micro"], "700");
  auto kept = stored();
  ASSERT_EQ(kept.size(), 1u);
  const auto m = ids(120, "M");
  std::vector<std::string> second_batch(m.begin() + 50, m.begin() + 100);
  EXPECT_EQ(texts(kept[0]["ledger_ids"]), second_batch);
  EXPECT_EQ(kept[0]["task_id"], "task-2");
  EXPECT_EQ(kept[0]["refunded"].size(), 70u);

  // The next sync retries it, announces the result once finished and forgets the record.
  std::vector<json::Value> announced;
  credits_->on_refund([&](json::Value r) { announced.push_back(std::move(r)); });
  script([](const auto& batch, int) { return refund_all(batch, "1500"); });
  serve_balance("1000");
  auto view = ok(credits_->sync());
  EXPECT_EQ(view["balance_micro"], "1500");  // the refund's balance, noted after the sync wrote its own
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0]["task_id"], "task-2");
  EXPECT_EQ(announced[0]["refunded_micro"], "1200");
  EXPECT_EQ(announced[0]["pending"], false);
  EXPECT_TRUE(stored().empty());
}

TEST_P(CreditRefunds, IdentifiersTheAnswerDoesNotSettleWaitForTheNextSync) {
  script([](const std::vector<std::string>&, int) {
    return FakeReply::json(R"({"ok":true,"refunded":[{"ledgerId":"a","micro":"5"},{"ledgerId":"b","micro":"-5"},)"
                           R"({"ledgerId":"c","micro":"1.5"},{"ledgerId":"zz","micro":"5"}],"skipped":[]})");
  });
  auto r = credits_->refund("t", "run", {"a", "b", "c", "d"});
  EXPECT_EQ(r["pending"], true);
  EXPECT_EQ(r["refunded_micro"], "5");
  auto kept = stored();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(texts(kept[0]["ledger_ids"]), (std::vector<std::string>{"b", "c", "d"}));
  const std::string log = log_text();
  EXPECT_NE(log.find("did not settle \"b\", \"c\", \"d\""), std::string::npos) << log;
}

TEST_P(CreditRefunds, RepeatsAlreadyRefundedAndSkippedIdentifiers) {
  script([](const std::vector<std::string>&, int) {
    return FakeReply::json(
        R"({"ok":true,"refunded":[{"ledgerId":"a","micro":"7"},{"ledgerId":"a","micro":"7"}],)"
        R"("skipped":[{"ledgerId":"b","reason":"ALREADY_REFUNDED"},{"ledgerId":"b","reason":"ALREADY_REFUNDED"},)"
        R"({"ledgerId":"c","reason":"TOO_OLD"},{"ledgerId":"x","reason":"ALREADY_REFUNDED"}]})");
  });
  auto r = credits_->refund("t", "run", {"a", "", "b", "a", "c"});
  auto sent = server_->requests_to("/api/credits/refunds");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(texts(json::parse(sent[0].body)->at("ledgerIds")), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(r["refunded_micro"], "7");
  EXPECT_EQ(r["refunded"].size(), 1u);
  EXPECT_EQ(r["already_refunded"], json::Value::array({"b"}));
  ASSERT_EQ(r["skipped"].size(), 2u);
  EXPECT_EQ(r["skipped"][0], (json::Value{{"ledger_id", "c"}, {"reason", "TOO_OLD"}}));
  EXPECT_EQ(r["skipped"][1]["ledger_id"], "x");  // not one of ours: an ordinary skip
  EXPECT_EQ(r["pending"], false);
  EXPECT_FALSE(r.contains("balance_micro"));
  EXPECT_TRUE(stored().empty());
}

TEST_P(CreditRefunds, OtherAccountsRecordsAreNeitherAttemptedNorKept) {
  const std::string theirs =
      R"([{"task_id":"old","run_ref":"r","ledger_ids":["Z1"],"token_fingerprint":"0000"}])";
  test::write_file(folder() / "refunds-pending.json", theirs);
  script([](const auto& batch, int) { return refund_all(batch); });
  auto r = credits_->refund("t", "run", {});
  EXPECT_EQ(calls_, 0);  // nothing left to refund: no call
  EXPECT_EQ(r["pending"], false);
  EXPECT_EQ(r["refunded_micro"], "0");
  EXPECT_EQ(file("refunds-pending.json"), "[]");
}

TEST_P(CreditRefunds, WithoutATokenNothingIsSentOrStored) {
  token_->clear();
  auto r = credits_->refund("t", "run", {"a"});
  EXPECT_EQ(r, (json::Value{{"task_id", "t"},
                            {"refunded_micro", "0"},
                            {"refunded", json::Value::array()},
                            {"skipped", json::Value::array()},
                            {"pending", true}}));
  EXPECT_TRUE(server_->requests().empty());
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_P(CreditRefunds, PendingOnlyWhenTheRecordIsStored) {
  // A file where the folder should be: nothing can be stored.
  test::write_file(folder(), "not a folder");
  script([](const std::vector<std::string>&, int) { return FakeReply::json("down", 503); });
  auto r = credits_->refund("task-9", "run", {"a", "b"});
  EXPECT_EQ(r["pending"], false);
  const std::string log = log_text();
  EXPECT_NE(log.find("refund of task \"task-9\" could not be stored; not retried: \"a\", \"b\""), std::string::npos)
      << log;
}

TEST_P(CreditRefunds, ASyncDuringARefundWaitsForItWithoutDeadlock) {
  auto hold = std::make_shared<test::Hold>();
  script([hold](const auto& batch, int) {
    FakeReply r = refund_all(batch, "2000");
    r.hold = hold;
    return r;
  });
  serve_balance("1000");
  json::Value refund_result;
  std::thread refunder([&] { refund_result = credits_->refund("t", "run", {"a"}); });
  ASSERT_TRUE(hold->wait_reached(std::chrono::seconds(10)));
  // The sync fetches and stores its balance, then waits for the refund lock.
  Result<json::Value> synced = fail(AppError::other("not run"));
  std::thread syncer([&] { synced = credits_->sync(); });
  for (int i = 0; i < 200 && server_->requests_to("/api/credits").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  hold->release();
  refunder.join();
  syncer.join();
  EXPECT_EQ(refund_result["pending"], false);
  EXPECT_EQ(ok(synced)["balance_micro"], "2000");
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, CreditRefunds, ::testing::Values(false, true), plain_or_tls);

}  // namespace
}  // namespace tovra::credits

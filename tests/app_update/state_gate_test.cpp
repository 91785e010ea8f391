#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app_update/updater.hpp"
#include "../support/recording_sink.hpp"

namespace tovra::app_update {
namespace {

using namespace std::chrono_literals;

Config quiet_config() {
  Config c;
  c.current_version = "0.1.0";
  c.qa_enabled = [] { return false; };
  return c;
}

TEST(AppUpdateState, FreshUpdaterAnswersIdleState) {
  auto sink = std::make_shared<test::RecordingSink>();
  auto [updater, gate] = make(sink, quiet_config());
  EXPECT_EQ(current_state(*updater).dump(),
            R"({"phase":"idle","currentVersion":"0.1.0","latestVersion":null,"downloaded":0,)"
            R"("total":null,"error":null,"hint":null})");
  EXPECT_FALSE(gate.is_open());
  EXPECT_TRUE(sink->events().empty());
}

TEST(AppUpdateState, EveryChangeIsAnnouncedInOrderWithTheWholeState) {
  auto sink = std::make_shared<test::RecordingSink>();
  auto [updater, gate] = make(sink, quiet_config());
  updater->set([](UpdateState& s) { s.phase = Phase::Checking; });
  updater->set([](UpdateState& s) {
    s.phase = Phase::Downloading;
    s.latest_version = "0.2.0";
    s.total = 10;
  });
  auto events = sink->named(events::kAppUpdateState);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["phase"], "checking");
  EXPECT_EQ(events[0].size(), 7u);
  EXPECT_EQ(events[1]["phase"], "downloading");
  EXPECT_EQ(events[1]["latestVersion"], "0.2.0");
  EXPECT_EQ(events[1]["total"], 10);
  EXPECT_EQ(events[1]["currentVersion"], "0.1.0");
}

TEST(AppUpdateState, TheEventSendsTheSevenKeysInTheRecordsOrder) {
  auto sink = std::make_shared<test::RecordingSink>();
  auto [updater, gate] = make(sink, quiet_config());
  updater->set([](UpdateState& s) { s.phase = Phase::Checking; });
  updater->set([](UpdateState& s) {
    s.phase = Phase::Error;
    s.latest_version = "0.2.0";
    s.downloaded = 18446744073709551615u;
    s.total = 4096;
    s.error = "ไม่สำเร็จ \"x\"";
    s.hint = "ลองใหม่";
  });
  auto texts = sink->texts(events::kAppUpdateState);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0],
            R"({"phase":"checking","currentVersion":"0.1.0","latestVersion":null,"downloaded":0,"total":null,)"
            R"("error":null,"hint":null})");
  EXPECT_EQ(texts[1],
            R"({"phase":"error","currentVersion":"0.1.0","latestVersion":"0.2.0","downloaded":18446744073709551615,)"
            R"("total":4096,"error":"ไม่สำเร็จ \"x\"","hint":"ลองใหม่"})");
}

TEST(AppUpdateGate, SkipOpensForEarlyAndLateWaiters) {
  auto sink = std::make_shared<test::RecordingSink>();
  auto [updater, gate] = make(sink, quiet_config());
  updater->set([](UpdateState& s) {
    s.phase = Phase::Error;
    s.error = "x";
    s.latest_version = "9.0.0";
  });
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([g = gate, &released] {
      g.wait();
      ++released;
    });
  std::atomic<bool> callback_ran{false};
  gate.on_release([&] { callback_ran = true; });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(released.load(), 0);
  EXPECT_FALSE(callback_ran.load());

  updater->skip("TOVRA_NO_UPDATE");
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_TRUE(callback_ran.load());
  EXPECT_TRUE(gate.is_open());
  EXPECT_TRUE(gate.wait_for(0ms));  // a late waiter passes at once

  auto events = sink->named(events::kAppUpdateState);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["phase"], "idle");
  EXPECT_TRUE(events[1]["error"].is_null());
  EXPECT_EQ(events[1]["latestVersion"], "9.0.0");  // other fields stay

  updater->skip("QA run");  // opening an open gate changes nothing
  EXPECT_TRUE(gate.is_open());
}

TEST(AppUpdateGate, StaysClosedUntilOpenedAndReleasesWhenUpdaterIsDropped) {
  auto [updater, gate] = make(nullptr, quiet_config());
  for (Phase p : {Phase::Checking, Phase::Downloading, Phase::Installing, Phase::Error}) {
    updater->set([p](UpdateState& s) { s.phase = p; });
    EXPECT_FALSE(gate.wait_for(20ms)) << phase_name(p);
  }
  std::thread waiter([g = gate] { g.wait(); });
  updater.reset();  // the sending side is gone: the waiter must not hang
  waiter.join();
  EXPECT_FALSE(gate.is_open());
  EXPECT_TRUE(gate.wait_for(0ms));
}

}  // namespace
}  // namespace tovra::app_update

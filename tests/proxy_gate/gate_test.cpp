#include "proxy_gate/gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "proxy_gate/virtual_clock.hpp"

namespace tovra::proxy_gate {
namespace {

using namespace std::chrono_literals;
using test::VirtualClock;

constexpr const char* kStt = "https://svc.example:443/api/ai/audio/transcriptions";
constexpr const char* kOrigin = "https://svc.example:443";

auto never() {
  return [] { return false; };
}

TEST(Origin, PrefixBeforeThePath) {
  struct Case {
    const char* address;
    const char* origin;
  };
  const Case cases[] = {
      {"https://svc.example:8443/api/ai/x", "https://svc.example:8443"},
      {"https://svc.example", "https://svc.example"},
      {"svc.example:80/a/b", "svc.example:80"},
      {"svc.example", "svc.example"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(origin(c.address), c.origin) << c.address;
}

TEST(Spacing, SixtySecondsOverNExactToTheNanosecond) {
  EXPECT_EQ(spacing(7), Duration(8'571'428'571));
  EXPECT_EQ(spacing(12), 5s);
  EXPECT_EQ(spacing(1), 60s);
}

TEST(Gate, NineCountedCallsEightStartAndTheNinthIsWokenWhenOneEnds) {
  Gate g(steady_clock());
  std::vector<Pass> held;
  for (int i = 0; i < 8; ++i) {
    auto p = g.enter(kStt, "stt", std::nullopt, true);
    ASSERT_TRUE(p && p->counted());
    held.push_back(std::move(*p));
  }
  EXPECT_EQ(g.server(kOrigin).in_flight, 8u);

  std::atomic<bool> started = false;
  auto ninth = std::async(std::launch::async, [&] {
    auto p = g.enter(kStt, "stt", std::nullopt, true);
    started = true;
    return p.has_value();
  });
  // Still waiting after two full slices: there is no place for it.
  EXPECT_EQ(ninth.wait_for(600ms), std::future_status::timeout);
  EXPECT_FALSE(started);

  held.pop_back();
  ASSERT_EQ(ninth.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(ninth.get());
  EXPECT_EQ(g.server(kOrigin).in_flight, 7u);  // the ninth gave its place back when its call ended
}

TEST(Gate, ChatCallsAreUncountedButWaitOutPauses) {
  VirtualClock clock;
  Gate g(clock);
  std::vector<Pass> held;
  for (int i = 0; i < 8; ++i) held.push_back(std::move(*g.enter(kStt, "stt", std::nullopt, true)));

  auto chat_pass = as_chat([&] { return g.enter(kStt, "stt", std::nullopt, true); });
  ASSERT_TRUE(chat_pass);
  EXPECT_FALSE(chat_pass->counted());
  EXPECT_EQ(clock.elapsed(), 0s);

  g.rate_limited(kStt, "stt", "RATE_LIMITED", 3s);
  chat_pass = as_chat([&] { return g.enter(kStt, "stt", std::nullopt, true); });
  ASSERT_TRUE(chat_pass);
  EXPECT_EQ(clock.elapsed(), 3s);
  EXPECT_EQ(g.server(kOrigin).in_flight, 8u);
}

TEST(Gate, AKindRefusalPausesOnlyThatKind) {
  VirtualClock clock;
  Gate g(clock);
  g.rate_limited(kStt, "stt", "RATE_LIMITED", 30s);
  ASSERT_TRUE(g.enter(kStt, "stt_text", std::nullopt, true));
  EXPECT_EQ(clock.elapsed(), 0s);
  ASSERT_TRUE(g.enter(kStt, "stt", std::nullopt, true));
  EXPECT_EQ(clock.elapsed(), 30s);
  EXPECT_LE(clock.longest_sleep(), kSlice);
}

TEST(Gate, AnOriginRefusalWithoutRetryAfterPausesEveryKindFiveSeconds) {
  for (const char* code : {"TOO_MANY_IN_FLIGHT", "TOO_MANY_FAILURES"}) {
    VirtualClock clock;
    Gate g(clock);
    g.rate_limited(kStt, "stt", code, std::nullopt);
    ASSERT_TRUE(g.enter(kStt, "decisions", std::nullopt, false));
    EXPECT_EQ(clock.elapsed(), kDefaultPause) << code;
    // Another port is another origin: not paused.
    g.rate_limited(kStt, "stt", code, std::nullopt);
    ASSERT_TRUE(g.enter("https://svc.example:8443/api/ai", "stt", std::nullopt, false));
    EXPECT_EQ(clock.elapsed(), kDefaultPause) << code;
  }
}

TEST(Gate, APauseNeverShortens) {
  VirtualClock clock;
  Gate g(clock);
  g.rate_limited(kStt, "stt", "RATE_LIMITED", 60s);
  g.rate_limited(kStt, "stt", "RATE_LIMITED", 2s);
  g.rate_limited(kStt, "stt", "TOO_MANY_IN_FLIGHT", 60s);
  g.rate_limited(kStt, "stt", "TOO_MANY_IN_FLIGHT", 2s);
  EXPECT_EQ(g.server(kOrigin).pause_left("stt", clock.now()), 60s);
  ASSERT_TRUE(g.enter(kStt, "stt", std::nullopt, true));
  EXPECT_EQ(clock.elapsed(), 60s);
}

TEST(Gate, TwelvePerMinuteFourCallsTogetherStartAt0_5_10_15Seconds) {
  VirtualClock clock(4);
  Gate g(clock);
  std::vector<std::future<Duration>> calls;
  for (int i = 0; i < 4; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      auto pass = g.enter(kStt, "stt", 12, true);
      Duration at = clock.elapsed();
      clock.leave();
      return pass ? at : Duration(-1);
    }));
  }
  std::vector<Duration> starts;
  for (auto& c : calls) starts.push_back(c.get());
  std::sort(starts.begin(), starts.end());
  EXPECT_EQ(starts, (std::vector<Duration>{0s, 5s, 10s, 15s}));
  EXPECT_LE(clock.longest_sleep(), kSlice);
}

TEST(Gate, ACancelDuringALongPauseReturnsWithinOneSlice) {
  VirtualClock clock;
  Gate g(clock);
  g.rate_limited(kStt, "stt", "TOO_MANY_FAILURES", 60s);
  auto cancel_at = 10s + 1ms;
  auto pass = g.enter_until(kStt, "stt", std::nullopt, true, [&] { return clock.elapsed() >= cancel_at; });
  EXPECT_FALSE(pass);
  EXPECT_GE(clock.elapsed(), cancel_at);
  EXPECT_LE(clock.elapsed(), cancel_at + kSlice);
}

TEST(Gate, ACancelWhileSpacingGivesTheCountedPlaceBack) {
  VirtualClock clock;
  Gate g(clock);
  ASSERT_TRUE(g.space_out(kOrigin, "stt", 1, never()));  // a start just now: the next is a minute away
  auto pass = g.enter_until(kStt, "stt", 1, true, [&] { return clock.elapsed() >= 5s; });
  EXPECT_FALSE(pass);
  EXPECT_EQ(g.server(kOrigin).in_flight, 0u);
  EXPECT_LE(clock.elapsed(), 5s + kSlice);
}

TEST(Gate, ACancelWhileWaitingForAPlaceTakesNone) {
  VirtualClock clock;
  Gate g(clock);
  std::vector<Pass> held;
  for (int i = 0; i < 8; ++i) held.push_back(std::move(*g.enter(kStt, "stt", std::nullopt, true)));
  EXPECT_FALSE(g.enter_until(kStt, "stt", std::nullopt, true, [&] { return clock.elapsed() >= 1s; }));
  EXPECT_EQ(g.server(kOrigin).in_flight, 8u);
  held.clear();
  EXPECT_EQ(g.server(kOrigin).in_flight, 0u);
}

TEST(Gate, ADroppedPassGivesItsPlaceBackOnce) {
  VirtualClock clock;
  Gate g(clock);
  auto a = g.enter(kStt, "stt", std::nullopt, true);
  auto moved = std::move(*a);
  a.reset();  // the moved-from pass gives nothing back
  EXPECT_EQ(g.server(kOrigin).in_flight, 1u);
  moved.release();
  moved.release();
  EXPECT_EQ(g.server(kOrigin).in_flight, 0u);
  auto uncounted = g.enter(kStt, "stt", std::nullopt, false);
  EXPECT_FALSE(uncounted->counted());
}

TEST(Flags, RestoredAfterTheScopeAlsoWhenItThrows) {
  EXPECT_FALSE(chat());
  EXPECT_FALSE(analysis());
  as_chat([] {
    EXPECT_TRUE(chat());
    EXPECT_THROW(as_analysis([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_FALSE(analysis());
    EXPECT_TRUE(chat());
    bool other_thread = true;
    std::thread([&] { other_thread = chat(); }).join();
    EXPECT_FALSE(other_thread);
  });
  EXPECT_FALSE(chat());
}

}  // namespace
}  // namespace tovra::proxy_gate

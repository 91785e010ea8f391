#include "ai_provider/in_flight_clock.hpp"

#include <gtest/gtest.h>

namespace tovra::ai_provider {
namespace {

using namespace std::chrono_literals;
using Duration = InFlightClock::Duration;

// Time moves only when the test moves it or a sleeper sleeps.
struct FakeTime {
  InFlightClock::Moment t{};
  InFlightClock::Now now() {
    return [this] { return t; };
  }
  InFlightClock::Sleeper sleeper() {
    return [this](Duration d) { t += d; };
  }
};

TEST(InFlightClock, WaitsStopAfter300SecondsWithoutAnInFlightAnswer) {
  FakeTime time;
  InFlightClock clock(time.now());
  for (int i = 0; i < 3; ++i) {
    auto before = time.t;
    clock.wait(100s, time.sleeper());
    EXPECT_EQ(time.t - before, 100s);
  }
  EXPECT_EQ(clock.remaining(), 0s);
  auto before = time.t;
  clock.wait(10s, time.sleeper());
  EXPECT_EQ(time.t, before);  // no time left: returns at once
}

TEST(InFlightClock, AnInFlightAnswerExtendsButNeverPast600Seconds) {
  FakeTime time;
  InFlightClock clock(time.now());
  time.t += 250s;
  clock.note_in_flight();
  EXPECT_EQ(clock.last_in_flight, 250s);
  EXPECT_EQ(clock.remaining(), 300s);
  time.t += 300s;
  EXPECT_EQ(clock.elapsed(), 550s);
  EXPECT_EQ(clock.remaining(), 0s);
  clock.note_in_flight();
  EXPECT_EQ(clock.remaining(), 50s);  // capped by the 600 s in all
  clock.wait(100s, time.sleeper());
  EXPECT_EQ(clock.elapsed(), 600s);
  EXPECT_EQ(clock.remaining(), 0s);
}

TEST(InFlightClock, AWaitCountsAsAskedWhetherTheSleepOverranOrEndedEarly) {
  FakeTime time;
  InFlightClock clock(time.now());
  clock.wait(10s, [&](Duration) { time.t += 1s; });  // cancelled early
  EXPECT_EQ(clock.elapsed(), 10s);
  clock.wait(10s, [&](Duration) { time.t += 3600s; });  // the machine slept
  EXPECT_EQ(clock.elapsed(), 20s);
  EXPECT_EQ(clock.asked_waits, 20s);
  EXPECT_EQ(clock.slept, 3601s);
}

}  // namespace
}  // namespace tovra::ai_provider

#include "process/watchdog.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tovra::liveness {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

CpuProbe cpu_of(std::optional<Duration> value, int* calls = nullptr) {
  return [value, calls]() {
    if (calls) ++*calls;
    return value;
  };
}

TEST(LivenessWatchdog, SilenceLimitFiresExactlyAtMaxSilenceWithoutIdleFigure) {
  Watchdog dog(DEFAULT_LIMITS, 0s, 0s);
  // Keep the idle rule quiet with busy CPU figures so only the silence limit can fire.
  EXPECT_FALSE(dog.check(60s, cpu_of(10s)));
  EXPECT_FALSE(dog.check(120s, cpu_of(20s)));
  dog.last_output = 120s;
  EXPECT_FALSE(dog.check(719s, cpu_of(200s)));
  auto stall = dog.check(720s, cpu_of(300s));
  ASSERT_TRUE(stall);
  EXPECT_EQ(stall->silent_for, Duration(600s));
  EXPECT_FALSE(stall->idle_cpu);
}

TEST(LivenessWatchdog, BusyLimitAppliesOnlyWhileBusy) {
  Watchdog dog(DEFAULT_LIMITS, 0s, 0s);
  dog.busy_limit = Duration(900s);
  EXPECT_FALSE(dog.check(60s, cpu_of(30s)));
  EXPECT_TRUE(dog.busy);
  EXPECT_EQ(dog.busy_count, 1u);
  // Busy, so 660 s of silence is still under the larger limit.
  EXPECT_FALSE(dog.check(660s, cpu_of(400s)));
  EXPECT_TRUE(dog.busy);
  auto late = dog.check(900s, cpu_of(500s));
  ASSERT_TRUE(late);
  EXPECT_FALSE(late->idle_cpu);

  Watchdog idle(DEFAULT_LIMITS, 0s, 0s);
  idle.busy_limit = Duration(900s);
  auto stall = idle.check(600s, cpu_of(std::nullopt));
  ASSERT_TRUE(stall);  // not busy: the plain limit applies
  EXPECT_FALSE(stall->idle_cpu);
}

TEST(LivenessWatchdog, IdleRuleBoundaries) {
  struct Case {
    const char* name;
    Duration silence_start;
    Duration cpu_at_180;
    bool stalls;
  };
  const std::vector<Case> cases = {
      {"exactly 180 s silent, under 5 CPU-s", 0s, milliseconds(4999), true},
      {"exactly 180 s silent, exactly 5 CPU-s", 0s, 5s, false},
      {"179 s silent", 1s, 0s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Limits limits = DEFAULT_LIMITS;
    limits.check_every = 180s;  // one sample exactly 180 s after the first
    Watchdog dog(limits, 0s, 0s);
    dog.last_output = c.silence_start;
    auto stall = dog.check(180s, cpu_of(c.cpu_at_180));
    EXPECT_EQ(static_cast<bool>(stall), c.stalls);
    if (stall) {
      EXPECT_EQ(stall->silent_for, Duration(180s));
      EXPECT_EQ(stall->idle_cpu, c.cpu_at_180);
    }
    EXPECT_EQ(dog.samples().size(), 2u);  // the sample is appended whatever was decided
  }
}

TEST(LivenessWatchdog, DefaultLimitsStopSilentIdleChildAfterThirdSample) {
  Watchdog dog(DEFAULT_LIMITS, 0s, 0s);
  EXPECT_FALSE(dog.check(60s, cpu_of(0s)));
  EXPECT_FALSE(dog.check(120s, cpu_of(0s)));
  auto stall = dog.check(180s, cpu_of(milliseconds(100)));
  ASSERT_TRUE(stall);
  EXPECT_EQ(*stall->idle_cpu, Duration(milliseconds(100)));
}

TEST(LivenessWatchdog, MissingOrFallingCpuFiguresKeepIdleRuleQuiet) {
  {
    Watchdog dog(DEFAULT_LIMITS, 0s, std::nullopt);  // reference sample without a figure
    EXPECT_FALSE(dog.check(60s, cpu_of(0s)));
    EXPECT_FALSE(dog.check(120s, cpu_of(0s)));
    EXPECT_FALSE(dog.check(180s, cpu_of(0s)));
  }
  {
    Watchdog dog(DEFAULT_LIMITS, 0s, 0s);
    EXPECT_FALSE(dog.check(180s, cpu_of(std::nullopt)));
    EXPECT_FALSE(dog.busy);
  }
  {
    Watchdog dog(DEFAULT_LIMITS, 0s, 50s);  // pid reused: CPU time went down
    EXPECT_FALSE(dog.check(180s, cpu_of(1s)));
    EXPECT_FALSE(dog.busy);
  }
}

TEST(LivenessWatchdog, EarlierTimesCountAsZero) {
  Watchdog dog(DEFAULT_LIMITS, 100s, 0s);
  int calls = 0;
  EXPECT_FALSE(dog.check(50s, cpu_of(0s, &calls)));
  EXPECT_EQ(calls, 0);
}

TEST(LivenessWatchdog, PruningKeepsNewestSampleOldEnoughForWindow) {
  Watchdog dog(DEFAULT_LIMITS, 0s, 0s);
  for (int t = 60; t <= 420; t += 60) {
    dog.last_output = Duration(seconds(t));  // never silent
    dog.check(seconds(t), cpu_of(seconds(t)));
  }
  // At 420 s: the oldest kept sample is the newest one at least 180 s old (240 s).
  EXPECT_EQ(dog.samples().front().at, Duration(240s));
}

class FakeClock final : public Clock {
 public:
  Duration now() override { return now_; }
  void sleep(Duration d) override {
    slept.push_back(d);
    now_ += d;
  }
  std::vector<Duration> slept;

 private:
  Duration now_{};
};

TEST(LivenessWatch, TieOrderAndLimits) {
  FakeClock clock;
  Probes p;
  p.output_bytes = [] { return uint64_t{0}; };
  p.cpu_time = [] { return std::optional<Duration>(0s); };
  p.exited = [] { return false; };
  p.cancelled = [] { return false; };
  EXPECT_EQ(watch(DEFAULT_LIMITS, 100ms, Duration::zero(), clock, p).kind, Outcome::Kind::TimedOut);

  p.exited = [] { return true; };
  EXPECT_EQ(watch(DEFAULT_LIMITS, 100ms, Duration::zero(), clock, p).kind, Outcome::Kind::Exited);
  p.cancelled = [] { return true; };
  EXPECT_EQ(watch(DEFAULT_LIMITS, 100ms, Duration::zero(), clock, p).kind, Outcome::Kind::Cancelled);
}

TEST(LivenessWatch, NoLimitNeverTimesOutAndOutputResetsSilence) {
  FakeClock clock;
  int polls = 0;
  uint64_t bytes = 0;
  Probes p;
  p.output_bytes = [&] { return bytes; };
  p.cpu_time = [] { return std::optional<Duration>(0s); };
  p.exited = [&] { return ++polls > 20000; };  // 2000 s of 100 ms polls
  p.cancelled = [] { return false; };
  // Output every poll keeps the child alive far past every stall limit.
  p.output_bytes = [&] { return ++bytes; };
  EXPECT_EQ(watch(DEFAULT_LIMITS, 100ms, kNoLimit, clock, p).kind, Outcome::Kind::Exited);
}

TEST(LivenessWatch, SilentIdleChildStallsAt180Seconds) {
  FakeClock clock;
  Probes p;
  p.output_bytes = [] { return uint64_t{7}; };
  p.cpu_time = [] { return std::optional<Duration>(0s); };
  p.exited = [] { return false; };
  p.cancelled = [] { return false; };
  Outcome o = watch(DEFAULT_LIMITS, 100ms, kNoLimit, clock, p);
  ASSERT_EQ(o.kind, Outcome::Kind::Stalled);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(o.stall->silent_for).count(), 180);
}

TEST(LivenessWatch, BusySilentChildKeptAliveByBusyLimit) {
  FakeClock clock;
  Duration cpu{};
  Probes p;
  p.output_bytes = [] { return uint64_t{0}; };
  p.cpu_time = [&] {
    cpu = clock.now();  // one CPU-second per second: always busy
    return std::optional<Duration>(cpu);
  };
  p.exited = [&] { return clock.now() >= Duration(1000s); };
  p.cancelled = [] { return false; };
  EXPECT_EQ(watch(DEFAULT_LIMITS, 1s, kNoLimit, clock, p, Duration(7200s)).kind, Outcome::Kind::Exited);
  FakeClock plain;
  Probes q = p;
  q.cpu_time = [&] { return std::optional<Duration>(plain.now()); };
  q.exited = [&] { return plain.now() >= Duration(1000s); };
  Outcome o = watch(DEFAULT_LIMITS, 1s, kNoLimit, plain, q);
  ASSERT_EQ(o.kind, Outcome::Kind::Stalled);
  EXPECT_FALSE(o.stall->idle_cpu);
}

TEST(LivenessClock, EagerClockDoublesUpToThePoll) {
  FakeClock inner;
  EagerClock eager(inner);
  for (int i = 0; i < 8; ++i) eager.sleep(100ms);
  std::vector<Duration> expected = {2ms, 4ms, 8ms, 16ms, 32ms, 64ms, 100ms, 100ms};
  EXPECT_EQ(inner.slept, expected);

  FakeClock inner2;
  EagerClock small(inner2);
  small.sleep(1ms);
  EXPECT_EQ(inner2.slept.back(), Duration(1ms));
  EXPECT_EQ(small.step(), Duration(1ms));
}

TEST(LivenessTexts, ExactStallAndLimitTexts) {
  EXPECT_EQ(stall_text("ffmpeg", Stall{Duration(milliseconds(600900)), std::nullopt}),
            "LIVENESS_STALLED · ffmpeg: no output for 600 seconds");
  EXPECT_EQ(stall_text("ffmpeg", Stall{Duration(180s), Duration(milliseconds(1234))}),
            "LIVENESS_STALLED · ffmpeg: no output for 180 seconds and only 1.234 CPU-seconds in the idle window");
  EXPECT_EQ(time_limit_text("ffprobe", Duration(milliseconds(600999))), "ffprobe: over the time limit of 600 seconds");
}

}  // namespace
}  // namespace tovra::liveness

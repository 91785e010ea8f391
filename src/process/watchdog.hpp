// Judging whether a watched child has stalled, the poll loop that applies the
// judgement, and the clocks that drive it (a fake clock in tests).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace tovra::liveness {

using Duration = std::chrono::nanoseconds;
using namespace std::chrono_literals;

// Stands for "no overall limit".
inline constexpr Duration kNoLimit = Duration::max();

struct Limits {
  Duration check_every;  // least time between two CPU samples
  Duration idle_window;  // how far back CPU progress is judged
  Duration min_cpu;      // CPU time below which a silent child is idle
  Duration max_silence;  // longest time without any output
};

inline constexpr Limits DEFAULT_LIMITS{60s, 180s, 5s, 600s};

struct Stall {
  Duration silent_for{};
  std::optional<Duration> idle_cpu;  // present when the idle rule fired
  bool operator==(const Stall&) const = default;
};

using CpuProbe = std::function<std::optional<Duration>()>;

class Watchdog {
 public:
  struct Sample {
    Duration at;
    std::optional<Duration> cpu;
  };

  Watchdog(const Limits& limits, Duration now, std::optional<Duration> first_cpu);

  // Calls `cpu` at most once, and only when a sample is due.
  std::optional<Stall> check(Duration now, const CpuProbe& cpu);

  // Owners write this whenever their output counter moves.
  Duration last_output;
  // A longer silence limit that applies while the child is busy.
  std::optional<Duration> busy_limit;
  uint64_t busy_count = 0;
  bool busy = false;

  const std::deque<Sample>& samples() const { return samples_; }
  Duration last_check() const { return last_check_; }

 private:
  Limits limits_;
  std::deque<Sample> samples_;
  Duration last_check_;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Duration now() = 0;
  virtual void sleep(Duration d) = 0;
};

class RealClock final : public Clock {
 public:
  explicit RealClock(std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now())
      : start_(start) {}
  Duration now() override;
  void sleep(Duration d) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

// The boot-time clock (CLOCK_BOOTTIME): it keeps running while the computer
// sleeps, so a watch loop sees the sleep as one long gap between two polls.
class BootClock final : public Clock {
 public:
  BootClock();
  Duration now() override;
  void sleep(Duration d) override;

 private:
  Duration start_;
};

// Sleeps 2, 4, 8, ... ms before settling on the requested poll, so a child
// that ends at once is noticed within milliseconds.
class EagerClock final : public Clock {
 public:
  explicit EagerClock(Clock& inner, Duration first_step = 2ms) : inner_(inner), step_(first_step) {}
  Duration now() override { return inner_.now(); }
  void sleep(Duration requested) override;
  Duration step() const { return step_; }

 private:
  Clock& inner_;
  Duration step_;
};

struct Probes {
  std::function<uint64_t()> output_bytes;
  CpuProbe cpu_time;
  std::function<bool()> exited;
  std::function<bool()> cancelled;
};

// Optional extras of one watch loop.
struct WatchHooks {
  // A longer silence limit while the child keeps using the CPU (a long encode
  // that prints nothing).
  std::optional<Duration> busy_limit;
  // When set, a gap of more than this between two polls is taken as time the
  // computer slept: it is left out of every limit and reported here.
  std::optional<Duration> sleep_gap;
  std::function<void(Duration gap)> on_slept;
  // Told the active time whenever the watchdog counts one more busy sample,
  // and after a sleep.
  std::function<void(Duration active)> on_busy;
};

struct Outcome {
  enum class Kind { Exited, Cancelled, TimedOut, Stalled };
  Kind kind;
  std::optional<Stall> stall;
};

// `busy_limit`, when given, is the watchdog's longer silence limit while the
// child keeps using the CPU (a long encode that prints nothing).
Outcome watch(const Limits& limits, Duration poll, Duration overall_limit, Clock& clock, const Probes& probes,
              std::optional<Duration> busy_limit = std::nullopt);
// The same loop with every extra.
Outcome watch(const Limits& limits, Duration poll, Duration overall_limit, Clock& clock, const Probes& probes,
              const WatchHooks& hooks);

// "LIVENESS_STALLED · {program}: no output for {n} seconds[ and only {cpu:.3} CPU-seconds in the idle window]"
std::string stall_text(const std::string& program, const Stall& stall);
// The sentence alone: "no output for {n} seconds[ and only ... in the idle window]".
std::string stall_reason(const Stall& stall);
// "{program}: over the time limit of {n} seconds"
std::string time_limit_text(const std::string& program, Duration limit);

}  // namespace tovra::liveness

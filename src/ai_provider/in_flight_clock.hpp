// The time budget of one logical paid request with its retries and waits, so a
// request that keeps being told to wait gives up after a bounded time: 300 s
// after the last answer that it is still in flight (or after the start), and
// 600 s in all. A wait counts as exactly the time asked for, whether the
// sleep overran (the machine slept) or returned early (the user cancelled).
#pragma once

#include <chrono>
#include <functional>

namespace tovra::ai_provider {

class InFlightClock {
 public:
  using Moment = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::nanoseconds;
  using Now = std::function<Moment()>;
  using Sleeper = std::function<void(Duration)>;

  static constexpr Duration kAfterInFlight = std::chrono::seconds(300);
  static constexpr Duration kInAll = std::chrono::seconds(600);

  // Starts now, by the machine's monotonic clock or by `now` in tests.
  InFlightClock();
  explicit InFlightClock(Now now);

  Duration elapsed() const;
  Duration remaining() const;
  // Waits `d`, capped at what remains, through `sleeper` (which may return early).
  void wait(Duration d, const Sleeper& sleeper);
  // The service said the same request is still being worked on.
  void note_in_flight() { last_in_flight = elapsed(); }

  Moment started;
  Duration asked_waits{};
  Duration slept{};
  Duration last_in_flight{};

 private:
  Now now_;
};

}  // namespace tovra::ai_provider

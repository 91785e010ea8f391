#include "ai_provider/in_flight_clock.hpp"

#include <algorithm>

namespace tovra::ai_provider {

InFlightClock::InFlightClock() : InFlightClock([] { return std::chrono::steady_clock::now(); }) {}

InFlightClock::InFlightClock(Now now) : started(now()), now_(std::move(now)) {}

InFlightClock::Duration InFlightClock::elapsed() const {
  Duration awake = now_() - started - slept;
  return asked_waits + std::max(awake, Duration::zero());
}

InFlightClock::Duration InFlightClock::remaining() const {
  const Duration e = elapsed();
  const Duration since_in_flight = std::max(e - last_in_flight, Duration::zero());
  const Duration after = std::max(kAfterInFlight - since_in_flight, Duration::zero());
  const Duration total = std::max(kInAll - e, Duration::zero());
  return std::min(after, total);
}

void InFlightClock::wait(Duration d, const Sleeper& sleeper) {
  const Duration capped = std::min(d, remaining());
  if (capped <= Duration::zero()) return;
  const Moment before = now_();
  sleeper(capped);
  slept += now_() - before;
  asked_waits += capped;
}

}  // namespace tovra::ai_provider

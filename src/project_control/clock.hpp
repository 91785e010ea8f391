// The wall clock of project control's time rules (the 30-minute activity window,
// release and claim stamps). Tests pin it so the boundary can be checked exactly.
#pragma once

#include <cstdint>

namespace tovra::project_control {

// Epoch milliseconds: the pinned value when one is set, else the system clock.
int64_t clock_now();

// Pins the clock for the life of the scope (tests only); scopes restore what they replaced.
class PinnedClock {
 public:
  explicit PinnedClock(int64_t now_ms);
  ~PinnedClock();
  PinnedClock(const PinnedClock&) = delete;
  PinnedClock& operator=(const PinnedClock&) = delete;
  void set(int64_t now_ms);

 private:
  int64_t previous_;
};

}  // namespace tovra::project_control

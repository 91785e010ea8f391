// The time source of the pacing gate: the machine's monotonic clock in use,
// a clock under the test's control in tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tovra::proxy_gate {

using Moment = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Moment now() = 0;
  // Sleeps with no lock of the gate held.
  virtual void sleep(Duration d) = 0;
  // Waits on the gate's condition variable, releasing `lock` meanwhile, for at
  // most `d` or until woken.
  virtual void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Duration d) = 0;
};

// The monotonic clock of the machine.
Clock& steady_clock();

}  // namespace tovra::proxy_gate

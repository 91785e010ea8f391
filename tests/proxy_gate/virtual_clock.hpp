// A clock for the pacing gate whose time moves only when every thread taking
// part is asleep on it: then it jumps to the earliest wake-up. Threads that
// enter the gate together see exactly the moments the rules give, whatever
// the machine's load. Waits on the gate's condition variable become plain
// sleeps here: a test that needs a wake-up uses the machine's clock.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "proxy_gate/clock.hpp"

namespace tovra::test {

class VirtualClock final : public proxy_gate::Clock {
 public:
  using Duration = proxy_gate::Duration;
  using Moment = proxy_gate::Moment;

  explicit VirtualClock(int participants = 1) : participants_(participants) {}

  Moment now() override {
    std::lock_guard l(m_);
    return Moment{} + t_;
  }
  Duration elapsed() {
    std::lock_guard l(m_);
    return t_;
  }
  void sleep(Duration d) override {
    std::unique_lock l(m_);
    longest_sleep_ = std::max(longest_sleep_, d);
    const Duration until = t_ + d;
    auto entry = wakes_.insert(until);
    ++asleep_;
    advance();
    cv_.wait(l, [&] { return t_ >= until; });
    --asleep_;
    wakes_.erase(entry);
  }
  void wait(std::condition_variable&, std::unique_lock<std::mutex>& gate_lock, Duration d) override {
    gate_lock.unlock();
    sleep(d);
    gate_lock.lock();
  }
  // A taking-part thread has finished; the others no longer wait for it.
  void leave() {
    std::lock_guard l(m_);
    --participants_;
    advance();
  }
  Duration longest_sleep() {
    std::lock_guard l(m_);
    return longest_sleep_;
  }

 private:
  void advance() {
    if (asleep_ < participants_ || wakes_.empty()) return;
    t_ = std::max(t_, *wakes_.begin());
    cv_.notify_all();
  }

  std::mutex m_;
  std::condition_variable cv_;
  Duration t_{};
  Duration longest_sleep_{};
  std::multiset<Duration> wakes_;
  int asleep_ = 0;
  int participants_;
};

}  // namespace tovra::test

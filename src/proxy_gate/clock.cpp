#include "proxy_gate/clock.hpp"

#include <thread>

namespace tovra::proxy_gate {
namespace {

class SteadyClock final : public Clock {
 public:
  Moment now() override { return std::chrono::steady_clock::now(); }
  void sleep(Duration d) override { std::this_thread::sleep_for(d); }
  void wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Duration d) override {
    cv.wait_for(lock, d);
  }
};

}  // namespace

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace tovra::proxy_gate

#include "project_control/clock.hpp"

#include <atomic>
#include <limits>

#include "time.hpp"

namespace tovra::project_control {
namespace {

constexpr int64_t kUnpinned = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> pinned{kUnpinned};

}  // namespace

int64_t clock_now() {
  int64_t p = pinned.load(std::memory_order_relaxed);
  return p == kUnpinned ? now_ms() : p;
}

PinnedClock::PinnedClock(int64_t now_ms) : previous_(pinned.exchange(now_ms)) {}
PinnedClock::~PinnedClock() { pinned.store(previous_); }
void PinnedClock::set(int64_t now_ms) { pinned.store(now_ms); }

}  // namespace tovra::project_control

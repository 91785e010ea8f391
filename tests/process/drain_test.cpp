#include "process/drain.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <string>
#include <utility>

#include "../support/result.hpp"
#include "../support/step_clock.hpp"

namespace tovra::liveness {
namespace {

using test::ok;
using test::StepClock;

// The step clock runs ahead of the real one: let a reader that ends on its
// own get there before the drain starts counting.
template <class T>
void wait_until_finished(const ReaderTask<T>& task) {
  while (!task.finished()) std::this_thread::yield();
}

// Blocks until asked to stop, as a reader whose stream a descendant keeps open.
std::string wait_for_stop(std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait(lock, stop, [] { return false; });
  return "produced after the stop";
}

TEST(LivenessDrain, FinishedReaderGivesItsValue) {
  StepClock clock;
  auto task = ok(ReaderTask<std::string>::start([](std::stop_token) { return std::string("frame bytes"); }));
  wait_until_finished(task);
  EXPECT_EQ(drain(task, clock), "frame bytes");
  EXPECT_FALSE(task.running());
  EXPECT_LT(clock.now(), kDrainLimit);
}

TEST(LivenessDrain, ReaderThatNeverEndsIsStoppedAfterTheLimit) {
  StepClock clock;
  auto task = ok(ReaderTask<std::string>::start(wait_for_stop));
  EXPECT_EQ(drain(task, clock), "");
  EXPECT_FALSE(task.running());  // its thread has ended, nothing left running
  EXPECT_GE(clock.now(), kDrainLimit);
  EXPECT_LT(clock.now(), kDrainLimit + kDrainPoll + kDrainPoll);
  EXPECT_EQ(kDrainLimit, Duration(5s));
}

TEST(LivenessDrain, FailedReaderGivesTheEmptyValueAtOnce) {
  StepClock clock;
  auto task = ok(ReaderTask<std::pair<std::string, bool>>::start(
      [](std::stop_token) -> std::pair<std::string, bool> { throw std::runtime_error("read failed"); }));
  wait_until_finished(task);
  auto [text, flag] = drain(task, clock);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(flag);
  EXPECT_FALSE(task.running());
  EXPECT_LT(clock.now(), kDrainLimit);
}

TEST(LivenessDrain, DestroyingAnUndrainedTaskStopsIt) {
  std::atomic<bool> ended = false;
  {
    auto task = ok(ReaderTask<std::string>::start([&](std::stop_token stop) {
      auto s = wait_for_stop(stop);
      ended = true;
      return s;
    }));
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace tovra::liveness

#include "background_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "log.hpp"

namespace tovra {
namespace {

using namespace std::chrono_literals;

// Passes are counted and handed over one at a time, so the test knows when each ran.
struct Passes {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;
  void add() {
    {
      std::lock_guard lock(mu);
      ++count;
    }
    cv.notify_all();
  }
  bool reach(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return count >= n; });
  }
  int now() {
    std::lock_guard lock(mu);
    return count;
  }
};

Worker::Options options(SharedWake wake, std::function<Result<void>(std::stop_token)> pump) {
  return {.log_target = "tovra::test",
          .wait_to_start = {},
          .pump = std::move(pump),
          .wake = std::move(wake),
          .startup_error_prefix = "startup pass: ",
          .error_prefix = "pass: "};
}

TEST(Worker, OnePassAtStartThenOnePerWakeUpUntilStopped) {
  auto wake = std::make_shared<WakeNotifier>();
  Passes passes;
  Worker worker(options(wake, [&](std::stop_token) -> Result<void> {
    passes.add();
    return {};
  }));
  ASSERT_TRUE(passes.reach(1));
  worker.wake();
  ASSERT_TRUE(passes.reach(2));
  wake->notify();  // the notifier it was given wakes it too
  ASSERT_TRUE(passes.reach(3));
  worker.stop();
  const int after_stop = passes.now();
  wake->notify();
  EXPECT_EQ(passes.now(), after_stop);
  worker.stop();  // twice is harmless
}

TEST(Worker, FailedAndThrowingPassesAreLoggedAndTheWorkerCarriesOn) {
  std::vector<std::string> lines;
  std::mutex lines_mu;
  log::set_observer([&](log::Level, const std::string& line) {
    std::lock_guard lock(lines_mu);
    lines.push_back(line);
  });
  Passes passes;
  {
    Worker worker(options(nullptr, [&](std::stop_token) -> Result<void> {
      passes.add();
      if (passes.now() == 1) return fail(AppError::invalid("first went wrong"));
      throw std::runtime_error("second threw");
    }));
    ASSERT_TRUE(passes.reach(1));
    worker.wake();
    ASSERT_TRUE(passes.reach(2));
  }  // destroying stops it
  log::set_observer({});
  std::lock_guard lock(lines_mu);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("startup pass: invalid: first went wrong"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("pass: second threw"), std::string::npos) << lines[1];
}

TEST(Worker, AStopAtTheStartGateRunsNothing) {
  std::atomic<bool> ran = false;
  std::promise<void> at_gate;
  auto opts = options(nullptr, [&](std::stop_token) -> Result<void> {
    ran = true;
    return {};
  });
  opts.wait_to_start = [&](std::stop_token stop) {
    at_gate.set_value();
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
  };
  Worker worker(std::move(opts));
  at_gate.get_future().wait();
  worker.stop();
  EXPECT_FALSE(ran);
}

TEST(Worker, StopWithinGivesUpOnABusyPassAndSucceedsOnceItEnds) {
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  Worker worker(options(nullptr, [&](std::stop_token) -> Result<void> {
    started.set_value();
    released.wait();
    return {};
  }));
  started.get_future().wait();
  EXPECT_FALSE(worker.stop_within(20ms));
  release.set_value();
  EXPECT_TRUE(worker.stop_within(10s));
}

}  // namespace
}  // namespace tovra

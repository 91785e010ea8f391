#include "queue/worker.hpp"

#include <condition_variable>
#include <future>

#include "queue_fixture.hpp"

namespace tovra::queue::test {
namespace {

using namespace std::chrono_literals;

// A gate that stays shut until opened, or until the worker is asked to stop.
struct TestGate {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  StartGate gate() {
    return [f = opened](std::stop_token stop) {
      while (!stop.stop_requested() && f.wait_for(5ms) != std::future_status::ready) {
      }
    };
  }
};

TEST_F(QueueTest, WorkerStartsAtTheGateThenPumpsOnWakeUps) {
  auto wake = std::make_shared<WakeNotifier>();
  TestGate gate;
  auto first = enqueue(clip("a"));
  QueueWorker worker(engine, wake, gate.gate());
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(exec->ran().empty());
  EXPECT_EQ(q_text(first, "state"), "queued");

  gate.open.set_value();
  ASSERT_TRUE(eventually([&] { return exec->ran().size() == 1; }));
  EXPECT_EQ(exec->ran()[0], first);

  auto second = enqueue(clip("b"));
  wake->notify();
  ASSERT_TRUE(eventually([&] { return exec->ran().size() == 2; }));
  EXPECT_EQ(exec->ran()[1], second);
  worker.stop();
  EXPECT_EQ(q_text(second, "state"), "completed");
  EXPECT_FALSE(logged("pump error"));
}

TEST_F(QueueTest, PumpErrorsAreLoggedAndTheWorkerWaitsForTheNextWakeUp) {
  auto wake = std::make_shared<WakeNotifier>();
  control_exec("DELETE FROM app_settings");
  QueueWorker worker(engine, wake, [](std::stop_token) {});
  ASSERT_TRUE(eventually([&] {
    return logged("[tovra::queue][ERROR] queue startup pump error: database error: Query returned no rows");
  }));
  control_exec("INSERT INTO app_settings (singleton_id, updated_at_ms) VALUES (1, 1)");
  auto job = enqueue(clip());
  wake->notify();
  ASSERT_TRUE(eventually([&] { return exec->ran().size() == 1; }));
  EXPECT_EQ(exec->ran()[0], job);

  control_exec("DELETE FROM app_settings");
  wake->notify();
  EXPECT_TRUE(eventually(
      [&] { return logged("[tovra::queue][ERROR] queue pump error: database error: Query returned no rows"); }));
}

TEST_F(QueueTest, StoppingAWorkerAtTheClosedGateRunsNothing) {
  auto wake = std::make_shared<WakeNotifier>();
  TestGate gate;
  enqueue(clip());
  {
    QueueWorker worker(engine, wake, gate.gate());
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(exec->ran().empty());
}

}  // namespace
}  // namespace tovra::queue::test

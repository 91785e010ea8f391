// The queue worker task: waits for the start gate (the update step finished or
// skipped), pumps the engine once, then pumps again at every wake-up of the
// queue notifier. No timer wakes it: a job that becomes claimable without a
// notification waits for the next one.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "queue/engine.hpp"
#include "wake_notifier.hpp"

namespace tovra::queue {

// Blocks until the worker may start; returns early once `stop` is requested.
using StartGate = std::function<void(std::stop_token stop)>;

// The worker's loop on the calling thread, until `stop` is requested (a stop
// takes effect at the next wake-up, or ends a wait for the render permit).
void run_worker(QueueEngine& engine, WakeNotifier& wake, const StartGate& gate, std::stop_token stop);

// The loop on its own thread. Destroying it (or `stop`) asks the loop to end,
// wakes it and waits for it; a job already running is finished first.
class QueueWorker {
 public:
  QueueWorker(std::shared_ptr<QueueEngine> engine, SharedWake wake, StartGate gate);
  ~QueueWorker() { stop(); }
  QueueWorker(const QueueWorker&) = delete;
  QueueWorker& operator=(const QueueWorker&) = delete;

  void stop();

 private:
  std::shared_ptr<QueueEngine> engine_;
  SharedWake wake_;
  std::jthread thread_;
};

}  // namespace tovra::queue

// The queue worker: waits for the start gate (the update step finished or
// skipped), pumps the engine once, then pumps again at every wake-up of the
// queue notifier. No timer wakes it: a job that becomes claimable without a
// notification waits for the next one.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "queue/engine.hpp"
#include "wake_notifier.hpp"
#include "background_worker.hpp"

namespace tovra::queue {

// Blocks until the worker may start; returns early once `stop` is requested.
using StartGate = std::function<void(std::stop_token stop)>;

// The engine's worker on its own thread. Destroying it (or `stop`) asks the loop
// to end, wakes it and waits for it; a job already running is finished first (a
// stop ends a wait for the render permit).
class QueueWorker {
 public:
  QueueWorker(std::shared_ptr<QueueEngine> engine, SharedWake wake, StartGate gate);

  void request_stop() { worker_.request_stop(); }
  void stop() { worker_.stop(); }
  bool stop_within(std::chrono::milliseconds limit) { return worker_.stop_within(limit); }

 private:
  std::shared_ptr<QueueEngine> engine_;
  Worker worker_;
};

}  // namespace tovra::queue

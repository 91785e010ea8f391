// The one shape of a background worker: wait until it may start, do all pending
// work, then wait on its wake-up notifier and do all pending work again, until it
// is stopped. The thread belongs to the Worker, and the Worker to the service
// that starts it; destroying it stops it. A failed or throwing pass is logged and
// the worker goes back to waiting: nothing escapes its thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "error.hpp"
#include "log.hpp"
#include "wake_notifier.hpp"

namespace tovra {

class Worker {
 public:
  struct Options {
    log::Target log_target;
    // Blocks until the worker may start; returns early once `stop` is requested.
    std::function<void(std::stop_token stop)> wait_to_start;
    // Does all pending work. A stop request should end long waits inside it.
    std::function<Result<void>(std::stop_token stop)> pump;
    // Without one, the worker makes one pass and then only waits to be stopped.
    SharedWake wake;
    std::string startup_error_prefix;  // "queue startup pump error: "
    std::string error_prefix;          // "queue pump error: "
  };

  explicit Worker(Options options);
  ~Worker() { stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void wake();
  // Asks the loop to end and returns at once; a pass already running finishes.
  void request_stop();
  // Asks the loop to end and waits for it.
  void stop();
  // Asks the loop to end and waits at most `limit`; whether it ended. A worker
  // that did not end keeps its thread until it does (or the process exits).
  bool stop_within(std::chrono::milliseconds limit);

 private:
  void run(std::stop_token stop);
  void pass(std::stop_token stop, const std::string& prefix);

  Options options_;
  std::mutex done_mu_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::jthread thread_;  // last: started once everything it uses exists
};

}  // namespace tovra

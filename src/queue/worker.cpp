#include "queue/worker.hpp"

#include <exception>

#include "log.hpp"

namespace tovra::queue {
namespace {

// A pump that throws is logged like one that fails: an exception leaving the
// worker's thread would end the application.
void pump_logged(QueueEngine& engine, std::stop_token stop, const char* prefix) {
  std::string error;
  try {
    auto r = engine.pump(stop);
    if (r) return;
    error = r.error().display();
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown failure";
  }
  log::error(kLogTarget, prefix + error);
}

}  // namespace

void run_worker(QueueEngine& engine, WakeNotifier& wake, const StartGate& gate, std::stop_token stop) {
  if (gate) gate(stop);
  if (stop.stop_requested()) return;
  pump_logged(engine, stop, "queue startup pump error: ");
  for (;;) {
    wake.wait();
    if (stop.stop_requested()) return;
    pump_logged(engine, stop, "queue pump error: ");
  }
}

QueueWorker::QueueWorker(std::shared_ptr<QueueEngine> engine, SharedWake wake, StartGate gate)
    : engine_(std::move(engine)), wake_(std::move(wake)) {
  thread_ = std::jthread([engine = engine_, wake = wake_, gate = std::move(gate)](std::stop_token stop) {
    run_worker(*engine, *wake, gate, stop);
  });
}

void QueueWorker::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  wake_->notify();  // the loop only notices the stop when its wait returns
  thread_.join();
}

}  // namespace tovra::queue

#include "queue/worker.hpp"

namespace tovra::queue {

QueueWorker::QueueWorker(std::shared_ptr<QueueEngine> engine, SharedWake wake, StartGate gate)
    : engine_(std::move(engine)),
      worker_({.log_target = kLogTarget,
               .wait_to_start = std::move(gate),
               .pump = [engine = engine_](std::stop_token stop) { return engine->pump(stop); },
               .wake = std::move(wake),
               .startup_error_prefix = "queue startup pump error: ",
               .error_prefix = "queue pump error: "}) {}

}  // namespace tovra::queue

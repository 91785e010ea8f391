// The render queue's one worker engine: claims the next eligible job of the
// control database's render_queue under a lease, hands it to the render
// executor, relays its progress and cancel checks, and records its outcome in
// the queue row, in the clip's render state and in events to the interface.
// One job runs at a time: the render permit is held from before each claim
// until that job's outcome is written.
#pragma once

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "db/control_db.hpp"
#include "events.hpp"
#include "queue/executor.hpp"
#include "queue/reflect.hpp"

namespace tovra::queue {

struct RenderEvent;

inline constexpr const char* kWorkerError = "WORKER_ERROR";
inline constexpr const char* kExecutorError = "EXECUTOR_ERROR";

// The code an executor failure is recorded under: the first music code found in
// the message (tested in a fixed order, as plain substrings), else "EXECUTOR_ERROR".
std::string executor_error_code(std::string_view message);

class QueueEngine {
 public:
  // Makes the worker id ("worker-" and a random UUID) used as the lease owner of
  // every job this engine claims.
  QueueEngine(db::SharedControl control, events::SharedSink sink, std::unique_ptr<RenderExecutor> executor);
  QueueEngine(const QueueEngine&) = delete;
  QueueEngine& operator=(const QueueEngine&) = delete;

  const std::string& worker_id() const { return worker_id_; }
  void set_bundle_loader(BundleLoader loader) { reflector_.set_bundle_loader(std::move(loader)); }

  // Runs jobs until none can be claimed. Fails when the settings cannot be read
  // or a claim fails. A stop request ends a wait for the render permit.
  Result<void> pump(std::stop_token stop = {});
  // Runs one claimed job to its outcome; fails only when the final write fails.
  Result<void> run_job(const std::string& job_id);

  void reflect_running(const std::string& job_id) { reflector_.reflect_running(job_id); }
  void reflect_result(const std::string& job_id, const JobResult& result) { reflector_.reflect_result(job_id, result); }
  StateKey state_key(const std::string& job_id) { return reflector_.state_key(job_id); }
  void publish(db::Connection& project, const std::string& project_id) { reflector_.publish(project, project_id); }

 private:
  struct Job;
  Job read_job(const std::string& job_id);
  void emit(std::string_view name, const RenderEvent& event);
  Result<void> settle(const Job& job, Result<JobOutcome> outcome);
  Result<void> finish_canceled(const Job& job);
  void record_worker_error(const std::string& job_id, const AppError& error);

  std::unique_ptr<RenderExecutor> executor_;
  std::string worker_id_;
  db::SharedControl control_;
  events::SharedSink sink_;
  Reflector reflector_;
};

}  // namespace tovra::queue

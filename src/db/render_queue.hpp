// The render/export queue rows of the control database. Decides which job is
// next, who holds it and which state changes are allowed; runs no renders.
// Every function takes the control connection; the caller holds its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"
#include "models/queue_job.hpp"

namespace tovra::db::control {

inline constexpr int64_t kLeaseMs = 60000;

struct CancelOutcome {
  enum class Kind { Canceled, Stopping, NoLiveJob };
  Kind kind = Kind::NoLiveJob;
  std::optional<std::string> job_id;
  bool operator==(const CancelOutcome&) const = default;
};

// Whether the caller may queue work for a project: callers pass
// `project_control::check_current` (rows sit below the project-control rules, so the
// check is handed in). Its refusal is returned unchanged and nothing is written.
using ControlCheck = std::function<Result<void>(Connection&, const std::string& project_id)>;

struct Enqueued {
  std::string job_id;
  bool queued = false;  // newly queued, or an interrupted job queued again
};

// Returns the live job of (project, clip, kind, variant) when there is one; an
// interrupted one (not cancel-requested) is queued again with the new request's
// payload and input revision. Otherwise inserts a new queued job.
struct EnqueueRequest {
  std::string project_id;
  std::string clip_id;
  std::string project_db_path;
  int64_t input_revision = 0;
  std::string job_kind = "render";
  std::string variant;
  std::optional<std::string> payload_json;
};
Result<Enqueued> enqueue_kind(Connection& conn, const ControlCheck& check, const EnqueueRequest& request);
Result<std::optional<std::string>> live_job_for(Connection& conn, const std::string& project_id,
                                                const std::string& clip_id, const std::string& job_kind,
                                                const std::string& variant);
// Leases the next job (priority, then arrival; an export waits while its clip's
// render is queued or running) when fewer than `limit` jobs run.
Result<std::optional<std::string>> claim_next(Connection& conn, const std::string& lease_owner, int64_t limit);
Result<int64_t> running_count(Connection& conn);
// Puts running jobs whose lease has expired back in the queue, except those the
// caller says it is still running itself. Answers how many were requeued.
Result<int64_t> requeue_expired_leases(Connection& conn, const std::function<bool(const std::string&)>& running_here);
Result<bool> set_progress(Connection& conn, const std::string& job_id, const std::string& lease_owner,
                          int64_t progress_bp, const std::optional<std::string>& stage);
bool cancel_requested(Connection& conn, const std::string& job_id);
Result<bool> complete(Connection& conn, const std::string& job_id, const std::string& lease_owner,
                      const std::optional<std::string>& output_relpath);
Result<bool> fail_job(Connection& conn, const std::string& job_id, const std::string& lease_owner,
                      const std::string& error_code, const std::string& error_message);
Result<bool> cancel_finish(Connection& conn, const std::string& job_id, const std::string& lease_owner);
Result<CancelOutcome> request_cancel_job(Connection& conn, const std::string& job_id);
Result<CancelOutcome> request_cancel_kind(Connection& conn, const std::string& project_id, const std::string& clip_id,
                                          const std::string& job_kind, const std::string& variant);
Result<bool> resume_interrupted(Connection& conn, const std::string& job_id);
Result<int64_t> reset_running_on_startup(Connection& conn);

models::QueueJob read_job(Statement& s);
Result<models::QueueJob> get_job(Connection& conn, const std::string& job_id);
Result<std::vector<models::QueueJob>> list_jobs(Connection& conn);
Result<std::vector<models::QueueJob>> list_clip_jobs(Connection& conn, const std::string& project_id,
                                                     const std::string& clip_id, const std::string& job_kind);
Result<std::vector<models::QueueJob>> list_project_jobs(Connection& conn, const std::string& project_id, int64_t limit);

struct JobTarget {
  std::string project_db_path;
  std::string clip_id;
  std::string project_id;
};
struct JobWork {
  std::string job_kind;
  std::string variant;
  std::optional<std::string> payload_json;
};
Result<JobTarget> job_target(Connection& conn, const std::string& job_id);
Result<JobWork> job_work(Connection& conn, const std::string& job_id);
Result<bool> auto_recut_completed_for(Connection& conn, const std::string& project_id, const std::string& clip_id,
                                      int64_t revision);

}  // namespace tovra::db::control

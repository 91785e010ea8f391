#include "db/render_queue.hpp"

#include <algorithm>

#include "ids.hpp"
#include "time.hpp"

namespace tovra::db::control {
namespace {

constexpr const char* kJobColumns =
    "SELECT job_id, project_id, clip_id, job_kind, variant, state, progress_bp, stage, queue_seq, error_code, "
    "error_message, output_relpath FROM render_queue";

constexpr const char* kLive = "state IN ('queued', 'running', 'paused', 'interrupted')";

AppError job_not_found(const std::string& job_id) { return AppError::not_found("job " + job_id); }

Result<bool> one_row_changed(Result<int64_t> changed) {
  if (!changed) return fail(changed.error());
  return *changed == 1;
}

}  // namespace

models::QueueJob read_job(Statement& s) {
  models::QueueJob j;
  j.job_id = s.text(0);
  j.project_id = s.text(1);
  j.clip_id = s.text(2);
  j.job_kind = s.text(3);
  j.variant = s.text(4);
  // The table's check admits only the named states.
  j.state = models::job_state_named(s.text(5)).value_or(models::JobState::Failed);
  j.progress_bp = s.int64(6);
  j.stage = s.opt_text(7);
  j.queue_seq = s.int64(8);
  j.error_code = s.opt_text(9);
  j.error_message = s.opt_text(10);
  j.output_relpath = s.opt_text(11);
  return j;
}

Result<std::optional<std::string>> live_job_for(Connection& conn, const std::string& project_id,
                                                const std::string& clip_id, const std::string& job_kind,
                                                const std::string& variant) {
  return conn.query_optional(std::string("SELECT job_id FROM render_queue WHERE project_id = ?1 AND clip_id = ?2 AND "
                                         "job_kind = ?3 AND variant = ?4 AND ") +
                                 kLive,
                             [](Statement& s) { return s.text(0); }, project_id, clip_id, job_kind, variant);
}

Result<Enqueued> enqueue_kind(Connection& conn, const ControlCheck& check, const EnqueueRequest& request) {
  const auto& [project_id, clip_id, project_db_path, input_revision, job_kind, variant, payload_json] = request;
  if (check) TRY(check(conn, project_id));
  if (auto live = TRY(live_job_for(conn, project_id, clip_id, job_kind, variant))) {
    // The new request describes what to make now; an interrupted job resumes with it,
    // not with the payload and revision it was first queued with.
    auto changed = TRY(conn.execute(
        "UPDATE render_queue SET state = 'queued', progress_bp = 0, stage = NULL, error_code = NULL, "
        "error_message = NULL, recovery_deferred = 0, payload_json = ?2, input_revision = ?3, updated_at_ms = ?4 "
        "WHERE job_id = ?1 AND state = 'interrupted' AND cancel_requested = 0",
        *live, payload_json, input_revision, now_ms()));
    return Enqueued{*live, changed == 1};
  }
  auto job_id = ids::uuid_v4();
  int64_t now = now_ms();
  TRY(conn.execute("INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, job_kind, variant, "
                   "payload_json, input_revision, state, executor_kind, created_at_ms, updated_at_ms) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'queued', 'ffmpeg', ?9, ?9)",
                   job_id, project_id, clip_id, project_db_path, job_kind, variant, payload_json, input_revision, now));
  return Enqueued{job_id, true};
}

Result<int64_t> running_count(Connection& conn) {
  return conn.query_row("SELECT COUNT(*) FROM render_queue WHERE state = 'running'",
                        [](Statement& s) { return s.int64(0); });
}

Result<std::optional<std::string>> claim_next(Connection& conn, const std::string& lease_owner, int64_t limit) {
  if (TRY(running_count(conn)) >= limit) return std::nullopt;
  return conn.query_optional(
      "UPDATE render_queue SET state = 'running', lease_owner = ?1, lease_expires_at_ms = ?2 + ?3, "
      "attempt_count = attempt_count + 1, started_at_ms = COALESCE(started_at_ms, ?2), updated_at_ms = ?2 "
      "WHERE queue_seq = (SELECT q.queue_seq FROM render_queue q WHERE q.state = 'queued' AND "
      "(q.job_kind = 'render' OR NOT EXISTS (SELECT 1 FROM render_queue r WHERE r.project_id = q.project_id AND "
      "r.clip_id = q.clip_id AND r.job_kind = 'render' AND r.state IN ('queued', 'running'))) "
      "ORDER BY q.priority DESC, q.queue_seq LIMIT 1) RETURNING job_id",
      [](Statement& s) { return s.text(0); }, lease_owner, now_ms(), kLeaseMs);
}

Result<int64_t> requeue_expired_leases(Connection& conn, const std::function<bool(const std::string&)>& running_here) {
  int64_t now = now_ms();
  auto expired = TRY(conn.query_all(
      "SELECT job_id FROM render_queue WHERE state = 'running' AND lease_expires_at_ms IS NOT NULL AND "
      "lease_expires_at_ms < ?1",
      [](Statement& s) { return s.text(0); }, now));
  int64_t requeued = 0;
  for (const auto& job_id : expired) {
    // A job whose stage is silent for longer than the lease may still be running
    // here; handing it out again would run it twice.
    if (running_here && running_here(job_id)) continue;
    requeued += TRY(conn.execute(
        "UPDATE render_queue SET state = 'queued', progress_bp = 0, stage = NULL, lease_owner = NULL, "
        "lease_expires_at_ms = NULL, updated_at_ms = ?2 WHERE job_id = ?1 AND state = 'running' AND "
        "lease_expires_at_ms IS NOT NULL AND lease_expires_at_ms < ?2",
        job_id, now));
  }
  return requeued;
}

Result<bool> set_progress(Connection& conn, const std::string& job_id, const std::string& lease_owner,
                          int64_t progress_bp, const std::optional<std::string>& stage) {
  int64_t bp = std::clamp<int64_t>(progress_bp, 0, 10000);
  return one_row_changed(conn.execute(
      "UPDATE render_queue SET progress_bp = ?3, stage = ?4, lease_expires_at_ms = ?5, updated_at_ms = ?5 "
      "WHERE job_id = ?1 AND state = 'running' AND lease_owner = ?2",
      job_id, lease_owner, bp, stage, now_ms() + kLeaseMs));
}

bool cancel_requested(Connection& conn, const std::string& job_id) {
  auto r = conn.query_optional("SELECT cancel_requested FROM render_queue WHERE job_id = ?1",
                               [](Statement& s) { return s.int64(0) != 0; }, job_id);
  return r && r->value_or(false);
}

Result<bool> complete(Connection& conn, const std::string& job_id, const std::string& lease_owner,
                      const std::optional<std::string>& output_relpath) {
  return one_row_changed(conn.execute(
      "UPDATE render_queue SET state = 'completed', progress_bp = 10000, stage = 'done', output_relpath = ?3, "
      "finished_at_ms = ?4, updated_at_ms = ?4, lease_owner = NULL, lease_expires_at_ms = NULL "
      "WHERE job_id = ?1 AND state = 'running' AND lease_owner = ?2 AND cancel_requested = 0",
      job_id, lease_owner, output_relpath, now_ms()));
}

Result<bool> fail_job(Connection& conn, const std::string& job_id, const std::string& lease_owner,
                      const std::string& error_code, const std::string& error_message) {
  return one_row_changed(conn.execute(
      "UPDATE render_queue SET state = 'failed', error_code = ?3, error_message = ?4, finished_at_ms = ?5, "
      "updated_at_ms = ?5, lease_owner = NULL, lease_expires_at_ms = NULL "
      "WHERE job_id = ?1 AND state IN ('running', 'queued') AND (lease_owner = ?2 OR lease_owner IS NULL)",
      job_id, lease_owner, error_code, error_message, now_ms()));
}

Result<bool> cancel_finish(Connection& conn, const std::string& job_id, const std::string& lease_owner) {
  return one_row_changed(conn.execute(
      "UPDATE render_queue SET state = 'canceled', progress_bp = 0, stage = NULL, finished_at_ms = ?3, "
      "updated_at_ms = ?3, lease_owner = NULL, lease_expires_at_ms = NULL "
      "WHERE job_id = ?1 AND state = 'running' AND lease_owner = ?2",
      job_id, lease_owner, now_ms()));
}

Result<CancelOutcome> request_cancel_job(Connection& conn, const std::string& job_id) {
  int64_t now = now_ms();
  auto canceled = TRY(conn.execute(
      "UPDATE render_queue SET state = 'canceled', cancel_requested = 1, progress_bp = 0, stage = NULL, "
      "finished_at_ms = ?2, updated_at_ms = ?2, lease_owner = NULL, lease_expires_at_ms = NULL "
      "WHERE job_id = ?1 AND state IN ('queued', 'paused', 'interrupted')",
      job_id, now));
  if (canceled == 1) return CancelOutcome{CancelOutcome::Kind::Canceled, job_id};
  auto flagged = TRY(conn.execute(
      "UPDATE render_queue SET cancel_requested = 1, updated_at_ms = ?2 WHERE job_id = ?1 AND state = 'running'",
      job_id, now));
  if (flagged == 1) return CancelOutcome{CancelOutcome::Kind::Stopping, job_id};
  return CancelOutcome{};
}

Result<CancelOutcome> request_cancel_kind(Connection& conn, const std::string& project_id, const std::string& clip_id,
                                          const std::string& job_kind, const std::string& variant) {
  auto live = TRY(live_job_for(conn, project_id, clip_id, job_kind, variant));
  if (!live) return CancelOutcome{};
  return request_cancel_job(conn, *live);
}

Result<bool> resume_interrupted(Connection& conn, const std::string& job_id) {
  return one_row_changed(conn.execute(
      "UPDATE render_queue SET state = 'queued', progress_bp = 0, stage = NULL, error_code = NULL, "
      "error_message = NULL, recovery_deferred = 0, updated_at_ms = ?2 "
      "WHERE job_id = ?1 AND state = 'interrupted' AND cancel_requested = 0",
      job_id, now_ms()));
}

Result<int64_t> reset_running_on_startup(Connection& conn) {
  int64_t now = now_ms();
  TRY(conn.execute("UPDATE render_queue SET state = 'canceled', progress_bp = 0, stage = NULL, finished_at_ms = ?1, "
                   "updated_at_ms = ?1, lease_owner = NULL, lease_expires_at_ms = NULL "
                   "WHERE state IN ('running', 'interrupted') AND cancel_requested = 1",
                   now));
  return conn.execute(
      "UPDATE render_queue SET state = 'interrupted', error_code = 'APP_RESTARTED', "
      "error_message = 'แอปถูกปิดระหว่างประมวลผล กดทำต่อเพื่อเริ่มขั้นตอนนี้ใหม่', lease_owner = NULL, "
      "lease_expires_at_ms = NULL, updated_at_ms = ?1 WHERE state = 'running'",
      now);
}

Result<models::QueueJob> get_job(Connection& conn, const std::string& job_id) {
  auto job = TRY(conn.query_optional(std::string(kJobColumns) + " WHERE job_id = ?1", read_job, job_id));
  if (!job) return fail(job_not_found(job_id));
  return *job;
}

Result<std::vector<models::QueueJob>> list_jobs(Connection& conn) {
  return conn.query_all(std::string(kJobColumns) +
                            " WHERE state IN ('queued', 'running', 'paused', 'interrupted', 'failed') "
                            "ORDER BY queue_seq",
                        read_job);
}

Result<std::vector<models::QueueJob>> list_clip_jobs(Connection& conn, const std::string& project_id,
                                                     const std::string& clip_id, const std::string& job_kind) {
  return conn.query_all(std::string(kJobColumns) +
                            " WHERE project_id = ?1 AND clip_id = ?2 AND job_kind = ?3 ORDER BY queue_seq",
                        read_job, project_id, clip_id, job_kind);
}

Result<std::vector<models::QueueJob>> list_project_jobs(Connection& conn, const std::string& project_id,
                                                        int64_t limit) {
  return conn.query_all(std::string(kJobColumns) + " WHERE project_id = ?1 ORDER BY queue_seq DESC LIMIT ?2",
                        read_job, project_id, std::clamp<int64_t>(limit, 1, 200));
}

Result<JobTarget> job_target(Connection& conn, const std::string& job_id) {
  auto t = TRY(conn.query_optional("SELECT project_db_path, clip_id, project_id FROM render_queue WHERE job_id = ?1",
                                   [](Statement& s) { return JobTarget{s.text(0), s.text(1), s.text(2)}; }, job_id));
  if (!t) return fail(job_not_found(job_id));
  return *t;
}

Result<JobWork> job_work(Connection& conn, const std::string& job_id) {
  auto w = TRY(conn.query_optional("SELECT job_kind, variant, payload_json FROM render_queue WHERE job_id = ?1",
                                   [](Statement& s) { return JobWork{s.text(0), s.text(1), s.opt_text(2)}; },
                                   job_id));
  if (!w) return fail(job_not_found(job_id));
  return *w;
}

Result<bool> auto_recut_completed_for(Connection& conn, const std::string& project_id, const std::string& clip_id,
                                      int64_t revision) {
  return conn.query_row(
      "SELECT EXISTS (SELECT 1 FROM render_queue WHERE project_id = ?1 AND clip_id = ?2 AND job_kind = 'render' AND "
      "state = 'completed' AND json_valid(payload_json) AND json_extract(payload_json, '$.autoRecutFor') = ?3)",
      [](Statement& s) { return s.int64(0) != 0; }, project_id, clip_id, revision);
}

}  // namespace tovra::db::control

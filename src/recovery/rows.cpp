#include "recovery/rows.hpp"

#include <algorithm>

#include "ids.hpp"
#include "time.hpp"

namespace tovra::recovery::rows {

Result<AiJob> ai_get(db::Connection& conn, const std::string& job_id) {
  auto row = TRY(conn.query_optional(
      "SELECT job_id, project_id, clip_id, kind, state, adapter, error_code, error_message, created_at_ms "
      "FROM ai_jobs WHERE job_id=?1",
      [](db::Statement& s) {
        return AiJob{s.text(0), s.text(1), s.opt_text(2), s.text(3), s.text(4),
                     s.text(5), s.opt_text(6), s.opt_text(7), s.int64(8)};
      },
      job_id));
  if (!row) return fail(AppError::not_found("ai job " + job_id));
  return std::move(*row);
}

Result<std::optional<std::string>> ai_live_job(db::Connection& conn, const std::string& project_id,
                                               const std::optional<std::string>& clip_id, const std::string& kind) {
  return conn.query_optional(
      "SELECT job_id FROM ai_jobs WHERE project_id=?1 AND clip_id IS ?2 AND kind=?3 AND state IN ('queued','running') "
      "ORDER BY job_seq DESC LIMIT 1",
      [](db::Statement& s) { return s.text(0); }, project_id, clip_id, kind);
}

Result<RunInput> ai_run_input(db::Connection& conn, const std::string& job_id) {
  auto row = TRY(conn.query_optional(
      "SELECT prompt, params_json, timeout_ms FROM ai_jobs WHERE job_id=?1",
      [](db::Statement& s) {
        auto params = nlohmann::json::parse(s.text(1), nullptr, false);
        if (params.is_discarded()) params = nlohmann::json::object();
        return RunInput{s.text(0), std::move(params), s.int64(2)};
      },
      job_id));
  if (!row) return fail(AppError::not_found("ai job " + job_id));
  return std::move(*row);
}

Result<std::string> ai_create(db::Connection& conn, const NewAiJob& job) {
  std::string id = ids::uuid_v4();
  int64_t now = now_ms();
  TRY(conn.execute(
      "INSERT INTO ai_jobs (job_id, project_id, clip_id, kind, state, adapter, prompt, params_json, timeout_ms, "
      "created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, 'queued', ?5, ?6, ?7, ?8, ?9, ?9)",
      id, job.project_id, job.clip_id, job.kind, job.adapter, job.prompt, job.params.dump(),
      std::max<int64_t>(job.timeout_ms, 1000), now));
  return id;
}

Result<QueueJob> queue_get(db::Connection& conn, const std::string& job_id) {
  auto row = TRY(conn.query_optional(
      "SELECT job_id, project_id, clip_id, job_kind, variant, state FROM render_queue WHERE job_id=?1",
      [](db::Statement& s) { return QueueJob{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)}; },
      job_id));
  if (!row) return fail(AppError::not_found("job " + job_id));
  return std::move(*row);
}

Result<bool> queue_resume_interrupted(db::Connection& conn, const std::string& job_id) {
  int64_t changed = TRY(conn.execute(
      "UPDATE render_queue SET state='queued', progress_bp=0, stage=NULL, error_code=NULL, error_message=NULL, "
      "recovery_deferred=0, updated_at_ms=?2 WHERE job_id=?1 AND state='interrupted' AND cancel_requested=0",
      job_id, now_ms()));
  return changed == 1;
}

}  // namespace tovra::recovery::rows

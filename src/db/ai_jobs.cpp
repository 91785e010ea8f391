#include "db/ai_jobs.hpp"

#include <algorithm>

#include "ids.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "models/json_fields.hpp"
#include "text/truncate.hpp"
#include "time.hpp"

namespace tovra::db::ai {
namespace {

constexpr const char* kTarget = "tovra::db::ai";

constexpr const char* kColumns =
    "SELECT job_id, project_id, clip_id, kind, state, adapter, model, result_text, error_code, error_message, "
    "log_path, attempt_count, created_at_ms, started_at_ms, finished_at_ms, delivered_at_ms, delivery_count "
    "FROM ai_jobs";

AppError job_not_found(const std::string& job_id) { return AppError::not_found("ai job " + job_id); }

// STRICT tables keep the types, but a read that meets the wrong one fails rather
// than inventing a value.
Result<void> expect_type(Statement& s, int col, int type, bool nullable) {
  int actual = sqlite3_column_type(s.raw(), col);
  if (actual == type || (nullable && actual == SQLITE_NULL)) return {};
  return fail(AppError::db("Invalid column type at index " + std::to_string(col) + ", name: " + s.column_name(col),
                           SQLITE_MISMATCH));
}

Result<bool> one_row_changed(Result<int64_t> changed) {
  if (!changed) return fail(changed.error());
  return *changed == 1;
}

// The claim is one statement; the running-count check before it holds because
// the caller holds the control lock.
constexpr const char* kClaimSet =
    "UPDATE ai_jobs SET state = 'running', lease_owner = ?1, attempt_count = attempt_count + 1, "
    "started_at_ms = COALESCE(started_at_ms, ?2), updated_at_ms = ?2 ";

}  // namespace

nlohmann::ordered_json AiJob::to_json() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["jobId"] = job_id;
  j["projectId"] = project_id;
  j["clipId"] = models::optional_value(clip_id);
  j["kind"] = kind;
  j["state"] = state;
  j["adapter"] = adapter;
  j["model"] = models::optional_value(model);
  j["resultText"] = models::optional_value(result_text);
  j["errorCode"] = models::optional_value(error_code);
  j["errorMessage"] = models::optional_value(error_message);
  j["logPath"] = models::optional_value(log_path);
  j["attemptCount"] = attempt_count;
  j["createdAtMs"] = created_at_ms;
  j["startedAtMs"] = models::optional_value(started_at_ms);
  j["finishedAtMs"] = models::optional_value(finished_at_ms);
  j["deliveredAtMs"] = models::optional_value(delivered_at_ms);
  j["deliveryCount"] = delivery_count;
  return j;
}

Result<AiJob> row(Statement& s) {
  static constexpr struct {
    int type;
    bool nullable;
  } kShape[17] = {{SQLITE_TEXT, false},    {SQLITE_TEXT, false},    {SQLITE_TEXT, true},     {SQLITE_TEXT, false},
                  {SQLITE_TEXT, false},    {SQLITE_TEXT, false},    {SQLITE_TEXT, true},     {SQLITE_TEXT, true},
                  {SQLITE_TEXT, true},     {SQLITE_TEXT, true},     {SQLITE_TEXT, true},     {SQLITE_INTEGER, false},
                  {SQLITE_INTEGER, false}, {SQLITE_INTEGER, true},  {SQLITE_INTEGER, true},  {SQLITE_INTEGER, true},
                  {SQLITE_INTEGER, false}};
  for (int i = 0; i < 17; ++i) TRY(expect_type(s, i, kShape[i].type, kShape[i].nullable));
  AiJob j;
  j.job_id = s.text(0);
  j.project_id = s.text(1);
  j.clip_id = s.opt_text(2);
  j.kind = s.text(3);
  j.state = s.text(4);
  j.adapter = s.text(5);
  j.model = s.opt_text(6);
  j.result_text = s.opt_text(7);
  j.error_code = s.opt_text(8);
  j.error_message = s.opt_text(9);
  j.log_path = s.opt_text(10);
  j.attempt_count = s.int64(11);
  j.created_at_ms = s.int64(12);
  j.started_at_ms = s.opt_int64(13);
  j.finished_at_ms = s.opt_int64(14);
  j.delivered_at_ms = s.opt_int64(15);
  j.delivery_count = s.int64(16);
  return j;
}

Result<std::string> create(Connection& conn, const NewJob& job) {
  auto job_id = ids::uuid_v4();
  int64_t now = now_ms();
  std::string params = json::compact(job.params);
  TRY(conn.execute("INSERT INTO ai_jobs (job_id, project_id, clip_id, kind, adapter, prompt, params_json, timeout_ms, "
                   "created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
                   job_id, job.project_id, job.clip_id, job.kind, job.adapter, job.prompt, params,
                   std::max<int64_t>(job.timeout_ms, 1000), now));
  return job_id;
}

Result<AiJob> get(Connection& conn, const std::string& job_id) {
  auto st = TRY(conn.prepare(std::string(kColumns) + " WHERE job_id = ?1"));
  TRY(st.bind_all(job_id));
  if (!TRY(st.step())) return fail(job_not_found(job_id));
  return row(st);
}

Result<std::vector<AiJob>> list_for_project(Connection& conn, const std::string& project_id) {
  auto st = TRY(conn.prepare(std::string(kColumns) + " WHERE project_id = ?1 OR project_id = '' ORDER BY job_seq"));
  TRY(st.bind_all(project_id));
  std::vector<AiJob> out;
  while (TRY(st.step())) out.push_back(TRY(row(st)));
  return out;
}

Result<std::optional<std::string>> live_job(Connection& conn, const std::string& project_id,
                                            const std::optional<std::string>& clip_id, const std::string& kind) {
  return conn.query_optional(
      "SELECT job_id FROM ai_jobs WHERE project_id = ?1 AND kind = ?3 AND clip_id IS ?2 AND "
      "state IN ('queued', 'running') ORDER BY job_seq DESC LIMIT 1",
      [](Statement& s) { return s.text(0); }, project_id, clip_id, kind);
}

Result<int64_t> running_count(Connection& conn) {
  return conn.query_row("SELECT COUNT(*) FROM ai_jobs WHERE state = 'running'",
                        [](Statement& s) { return s.int64(0); });
}

Result<std::optional<std::string>> claim_next(Connection& conn, const std::string& lease_owner) {
  if (TRY(running_count(conn)) > 0) return std::nullopt;
  return conn.query_optional(
      std::string(kClaimSet) +
          "WHERE job_seq = (SELECT job_seq FROM ai_jobs WHERE state = 'queued' ORDER BY job_seq LIMIT 1) "
          "RETURNING job_id",
      [](Statement& s) { return s.text(0); }, lease_owner, now_ms());
}

Result<bool> claim_specific(Connection& conn, const std::string& job_id, const std::string& lease_owner) {
  if (TRY(running_count(conn)) > 0) return false;
  return one_row_changed(conn.execute(std::string(kClaimSet) + "WHERE job_id = ?3 AND state = 'queued'", lease_owner,
                                      now_ms(), job_id));
}

Result<RunInput> run_input(Connection& conn, const std::string& job_id) {
  auto input = TRY(conn.query_optional(
      "SELECT prompt, params_json, timeout_ms FROM ai_jobs WHERE job_id = ?1",
      [](Statement& s) {
        auto params = json::parse(s.text(1)).value_or(nlohmann::json::object());
        return RunInput{s.text(0), std::move(params), s.int64(2)};
      },
      job_id));
  if (!input) return fail(job_not_found(job_id));
  return *input;
}

Result<void> set_log_path(Connection& conn, const std::string& job_id, const std::string& log_path) {
  TRY(conn.execute("UPDATE ai_jobs SET log_path = ?2, updated_at_ms = ?3 WHERE job_id = ?1", job_id, log_path,
                   now_ms()));
  return {};
}

Result<bool> finish_ok(Connection& conn, const std::string& job_id, const std::string& lease_owner,
                       const std::string& result_text, const std::optional<std::string>& model) {
  return one_row_changed(conn.execute(
      "UPDATE ai_jobs SET state = 'done', result_text = ?3, model = ?4, error_code = NULL, error_message = NULL, "
      "finished_at_ms = ?5, updated_at_ms = ?5, lease_owner = NULL "
      "WHERE job_id = ?1 AND state = 'running' AND lease_owner = ?2",
      job_id, lease_owner, text::head_bytes_with_ellipsis(result_text), model, now_ms()));
}

Result<bool> finish_err(Connection& conn, const std::string& job_id, const std::string& lease_owner,
                        AiJobState end_state, const std::string& error_code, const std::string& error_message,
                        const std::optional<std::string>& model) {
  auto message = text::head_bytes_with_ellipsis(error_message);
  const std::string state{wire_name(end_state)};
  bool finished = TRY(one_row_changed(conn.execute(
      "UPDATE ai_jobs SET state = ?3, error_code = ?4, error_message = ?5, model = COALESCE(?6, model), "
      "finished_at_ms = ?7, updated_at_ms = ?7, lease_owner = NULL "
      "WHERE job_id = ?1 AND state = 'running' AND (lease_owner = ?2 OR lease_owner IS NULL)",
      job_id, lease_owner, state, error_code, message, model, now_ms())));
  if (finished && end_state != AiJobState::Canceled) {
    log::error(kTarget, "ai_job_failed job_id=" + job_id + " state=" + state + " code=" + error_code +
                            " error=" + message);
  }
  return finished;
}

Result<CancelOutcome> request_cancel(Connection& conn, const std::string& job_id) {
  int64_t now = now_ms();
  if (TRY(conn.execute("UPDATE ai_jobs SET state = 'canceled', cancel_requested = 1, finished_at_ms = ?2, "
                       "updated_at_ms = ?2 WHERE job_id = ?1 AND state = 'queued'",
                       job_id, now)) == 1) {
    return CancelOutcome::Canceled;
  }
  if (TRY(conn.execute("UPDATE ai_jobs SET cancel_requested = 1, updated_at_ms = ?2 "
                       "WHERE job_id = ?1 AND state = 'running'",
                       job_id, now)) == 1) {
    return CancelOutcome::Stopping;
  }
  return CancelOutcome::NotLive;
}

bool cancel_requested(Connection& conn, const std::string& job_id) {
  auto r = conn.query_optional("SELECT cancel_requested FROM ai_jobs WHERE job_id = ?1",
                               [](Statement& s) { return s.int64(0) != 0; }, job_id);
  return r && r->value_or(false);
}

bool was_delivered(Connection& conn, const std::string& job_id) {
  auto r = conn.query_optional("SELECT delivered_at_ms IS NOT NULL FROM ai_jobs WHERE job_id = ?1",
                               [](Statement& s) { return s.int64(0) != 0; }, job_id);
  return r && r->value_or(false);
}

Result<void> mark_delivered(Connection& conn, const std::string& job_id, const std::string& summary) {
  auto bounded = text::head_bytes_with_ellipsis(summary);
  int64_t now = now_ms();
  TRY(conn.execute("UPDATE ai_jobs SET delivered_at_ms = COALESCE(delivered_at_ms, ?3), "
                   "delivery_count = delivery_count + 1, delivery_summary = ?2, updated_at_ms = ?3 WHERE job_id = ?1",
                   job_id, bounded, now));
  // A job under a worker's lease stays running: its worker finishes it.
  TRY(conn.execute("UPDATE ai_jobs SET state = 'done', result_text = COALESCE(result_text, ?2), finished_at_ms = ?3, "
                   "updated_at_ms = ?3 WHERE job_id = ?1 AND state = 'running' AND lease_owner IS NULL",
                   job_id, bounded, now));
  return {};
}

Result<void> check_deliverable(Connection& conn, const std::string& job_id, const std::string& project_id,
                               const std::optional<std::string>& clip_id) {
  auto job = TRY(get(conn, job_id));
  if (cancel_requested(conn, job_id))
    return fail(AppError::invalid("JOB_CANCELLED: this job was stopped; nothing was saved"));
  if (ai_job_state(job.state) != AiJobState::Running) {
    return fail(AppError::invalid("job " + job_id + " is not running any more (state: " + job.state +
                                  "); nothing was saved"));
  }
  if (job.project_id.empty() || job.project_id != project_id)
    return fail(AppError::invalid("job " + job_id + " does not belong to project " + project_id));
  if (job.clip_id && (!clip_id || *clip_id != *job.clip_id)) {
    return fail(AppError::invalid("job " + job_id + " was created for clip " + *job.clip_id + ", not for this one"));
  }
  return {};
}

Result<int64_t> reset_running_on_startup(Connection& conn) {
  int64_t now = now_ms();
  TRY(conn.execute("UPDATE ai_jobs SET state = 'canceled', error_code = 'CANCELED', "
                   "error_message = 'ผู้ใช้สั่งหยุดงานนี้', finished_at_ms = ?1, updated_at_ms = ?1, "
                   "lease_owner = NULL WHERE state = 'running' AND cancel_requested = 1",
                   now));
  TRY(conn.execute("UPDATE ai_jobs SET state = 'done', result_text = COALESCE(result_text, delivery_summary), "
                   "finished_at_ms = ?1, updated_at_ms = ?1, lease_owner = NULL "
                   "WHERE state = 'running' AND cancel_requested = 0 AND delivered_at_ms IS NOT NULL",
                   now));
  return conn.execute(
      "UPDATE ai_jobs SET state = 'failed', error_code = 'APP_RESTARTED', "
      "error_message = 'แอปถูกปิดตอนที่ AI ยังทำงานอยู่ กดสั่งใหม่ได้', finished_at_ms = ?1, updated_at_ms = ?1, "
      "lease_owner = NULL WHERE state = 'running' AND cancel_requested = 0",
      now);
}

}  // namespace tovra::db::ai

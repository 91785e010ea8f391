#include "recovery/actions.hpp"

#include <fmt/format.h>

#include "db/ai_jobs.hpp"
#include "db/render_queue.hpp"
#include "db/transact.hpp"
#include "project_control/claim.hpp"
#include "time.hpp"

namespace tovra::recovery {
namespace {

Result<RecoveryTask> from_list(db::Connection& conn, const std::string& id) {
  auto tasks = TRY(list(conn));
  for (auto& t : tasks)
    if (t.operation_id == id) return std::move(t);
  return fail(AppError::not_found(id));
}

// Runs the update on each table; whether any row changed.
Result<bool> flag_everywhere(db::Connection& conn, const std::string& id, const char* column) {
  int64_t now = now_ms();
  int64_t changed = 0;
  changed += TRY(conn.execute(fmt::format("UPDATE ai_jobs SET {}=1,updated_at_ms=?2 WHERE job_id=?1", column), id, now));
  changed +=
      TRY(conn.execute(fmt::format("UPDATE render_queue SET {}=1,updated_at_ms=?2 WHERE job_id=?1", column), id, now));
  changed += TRY(conn.execute(
      fmt::format("UPDATE recovery_operations SET {}=1,updated_at_ms=?2 WHERE operation_id=?1", column), id, now));
  return changed > 0;
}

// The project whose control a resume must respect: that of the job's own row,
// whether or not the task is still listed.
Result<std::optional<std::string>> resume_project(db::Connection& conn, const std::string& id,
                                                  const std::vector<RecoveryTask>& tasks) {
  auto ai = TRY(conn.query_optional("SELECT project_id FROM ai_jobs WHERE job_id=?1",
                                    [](db::Statement& s) { return s.text(0); }, id));
  if (ai) return ai;
  auto queued = TRY(conn.query_optional("SELECT project_id FROM render_queue WHERE job_id=?1",
                                        [](db::Statement& s) { return s.text(0); }, id));
  if (queued) return queued;
  for (const auto& t : tasks)
    if (t.operation_id == id) return std::optional<std::string>(t.project_id);
  return std::optional<std::string>();
}

Result<RecoveryTask> resume(const ActionHost& host, project_control::ControlDb::Lock& lock, const std::string& id) {
  db::Connection& conn = lock.conn();
  auto tasks = TRY(list(conn));
  auto project = TRY(resume_project(conn, id, tasks));
  if (project && !project->empty()) TRY(project_control::check_current(conn, *project));

  if (auto job = db::ai::get(conn, id)) {
    RecoveryTask t = ai_reply(conn, *job, id);
    std::string carrier = TRY(retry_ai(conn, id, host.specs));
    lock.unlock();
    if (host.wake_ai_worker) host.wake_ai_worker();
    t.id = carrier;
    t.operation_id = carrier;
    t.state = "queued";
    t.reason_code.reset();
    t.message.reset();
    t.deferred = false;
    t.updated_at_ms = now_ms();
    return t;
  }
  auto t = queue_reply(conn, id);
  if (!t) return from_list(conn, id);
  if (TRY(db::control::resume_interrupted(conn, id))) {
    lock.unlock();
    if (host.wake_queue_worker) host.wake_queue_worker();
    t->state = "queued";
    t->last_stage.reset();
    t->reason_code.reset();
    t->message.reset();
    t->deferred = false;
    t->updated_at_ms = now_ms();
    return std::move(*t);
  }
  if (t->state == "queued" || t->state == "running") return std::move(*t);
  return from_list(conn, id);
}

Result<RecoveryTask> cancel(const ActionHost& host, project_control::ControlDb::Lock& lock, const std::string& id) {
  auto job = TRY(db::control::get_job(lock.conn(), id));
  if (job.state != "interrupted")
    return fail(AppError::invalid(
        fmt::format("only an interrupted job can be cancelled here (this one is {})", job.state)));
  TRY(project_control::check_current(lock.conn(), job.project_id));
  lock.unlock();
  if (!host.cancel_queue_job) return fail(AppError::other("queue cancel is not available"));
  TRY(host.cancel_queue_job(id));
  return dismissed_reply(id);
}

}  // namespace

Result<RecoveryTask> recovery_action(const ActionHost& host, const std::string& id, const std::string& action) {
  if (action != "resume" && action != "fix" && action != "later" && action != "dismiss" && action != "cancel")
    return fail(AppError::invalid("recovery action must be resume, fix, later, dismiss or cancel"));
  auto lock = host.control.lock();
  if (action == "later") {
    if (!TRY(flag_everywhere(lock.conn(), id, "recovery_deferred"))) return fail(AppError::not_found(id));
    return from_list(lock.conn(), id);
  }
  if (action == "dismiss") {
    if (!TRY(flag_everywhere(lock.conn(), id, "recovery_dismissed"))) return fail(AppError::not_found(id));
    return dismissed_reply(id);
  }
  if (action == "cancel") return cancel(host, lock, id);
  if (action == "resume") return resume(host, lock, id);
  return from_list(lock.conn(), id);
}

Result<std::string> retry_ai(db::Connection& conn, const std::string& job_id, const JobSpecs& specs) {
  db::ai::AiJob old = TRY(db::ai::get(conn, job_id));
  if (auto live = TRY(db::ai::live_job(conn, old.project_id, old.clip_id, old.kind))) return *live;
  if (old.error_code != std::optional<std::string>("APP_RESTARTED") &&
      old.error_code != std::optional<std::string>("RECOVERY_RETRIED"))
    return fail(AppError::invalid("AI job is not interrupted"));
  db::ai::RunInput input = TRY(db::ai::run_input(conn, job_id));
  if (!specs.read || !specs.build) return fail(AppError::other("AI job inputs cannot be read back in this version"));
  auto spec = specs.read(input.params);
  if (!spec) return fail(AppError::invalid(fmt::format("cannot recover AI job input: {}", spec.error())));

  return db::transact(conn, db::Tx::Deferred, [&]() -> Result<std::string> {
    std::string fresh = TRY(db::ai::create(
        conn, db::ai::NewJob{old.project_id, old.clip_id, old.kind, old.adapter, "", input.params, input.timeout_ms}));
    TRY(conn.execute("UPDATE ai_jobs SET prompt=?2 WHERE job_id=?1", fresh, specs.build(fresh, *spec)));
    TRY(conn.execute(
        "UPDATE ai_jobs SET error_code='RECOVERY_RETRIED', recovery_deferred=1, updated_at_ms=?2 WHERE job_id=?1",
        job_id, now_ms()));
    return fresh;
  });
}

}  // namespace tovra::recovery

#include "recovery/actions.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "db/ai_jobs.hpp"
#include "db/render_queue.hpp"
#include "db/transact.hpp"
#include "json/enum_names.hpp"
#include "models/queue_job.hpp"
#include "project_control/claim.hpp"
#include "time.hpp"

namespace tovra::recovery {
namespace {

// What the recovery dialog asks for a task.
enum class Action { Resume, Fix, Later, Dismiss, Cancel };

}  // namespace
}  // namespace tovra::recovery

template <>
struct tovra::json::EnumNames<tovra::recovery::Action> {
  static constexpr std::array<std::string_view, 5> names{"resume", "fix", "later", "dismiss", "cancel"};
};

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

// Which worker has new work once the control database is let go.
enum class Wake { None, Ai, Queue };

struct Resumed {
  RecoveryTask task;
  Wake wake = Wake::None;
};

Result<Resumed> resume(const ActionHost& host, db::Connection& conn, const std::string& id) {
  auto tasks = TRY(list(conn));
  auto project = TRY(resume_project(conn, id, tasks));
  if (project && !project->empty()) TRY(project_control::check_current(conn, *project));

  if (auto job = db::ai::get(conn, id)) {
    RecoveryTask t = ai_reply(conn, *job, id);
    std::string carrier = TRY(retry_ai(conn, id, host.specs));
    t.id = carrier;
    t.operation_id = carrier;
    t.state = db::ai::wire_name(db::ai::AiJobState::Queued);
    t.reason_code.reset();
    t.message.reset();
    t.deferred = false;
    t.updated_at_ms = now_ms();
    return Resumed{std::move(t), Wake::Ai};
  }
  auto t = queue_reply(conn, id);
  if (!t) return Resumed{TRY(from_list(conn, id))};
  if (TRY(db::control::resume_interrupted(conn, id))) {
    t->state = models::wire_name(models::JobState::Queued);
    t->last_stage.reset();
    t->reason_code.reset();
    t->message.reset();
    t->deferred = false;
    t->updated_at_ms = now_ms();
    return Resumed{std::move(*t), Wake::Queue};
  }
  const auto state = models::job_state_named(t->state);
  if (state == models::JobState::Queued || state == models::JobState::Running) return Resumed{std::move(*t)};
  return Resumed{TRY(from_list(conn, id))};
}

// Checked under the control database; the cancel itself takes it again.
Result<RecoveryTask> cancel(const ActionHost& host, const std::string& id) {
  TRY(host.control.read([&](db::Connection& conn) -> Result<void> {
    auto job = TRY(db::control::get_job(conn, id));
    if (job.state != models::JobState::Interrupted)
      return fail(AppError::invalid(fmt::format("only an interrupted job can be cancelled here (this one is {})",
                                                models::wire_name(job.state))));
    return project_control::check_current(conn, job.project_id);
  }));
  if (!host.cancel_queue_job) return fail(AppError::other("queue cancel is not available"));
  TRY(host.cancel_queue_job(id));
  return dismissed_reply(id);
}

}  // namespace

Result<RecoveryTask> recovery_action(const ActionHost& host, const std::string& id, const std::string& action_text) {
  const auto action = json::enum_named<Action>(action_text);
  if (!action) return fail(AppError::invalid("recovery action must be resume, fix, later, dismiss or cancel"));
  if (action == Action::Later) {
    return host.control.write([&](db::Connection& conn) -> Result<RecoveryTask> {
      if (!TRY(flag_everywhere(conn, id, "recovery_deferred"))) return fail(AppError::not_found(id));
      return from_list(conn, id);
    });
  }
  if (action == Action::Dismiss) {
    TRY(host.control.write([&](db::Connection& conn) -> Result<void> {
      if (!TRY(flag_everywhere(conn, id, "recovery_dismissed"))) return fail(AppError::not_found(id));
      return {};
    }));
    return dismissed_reply(id);
  }
  if (action == Action::Cancel) return cancel(host, id);
  if (action == Action::Resume) {
    Resumed resumed = TRY(host.control.write([&](db::Connection& conn) { return resume(host, conn, id); }));
    // Woken after the control database is let go, so the worker can take it at once.
    if (resumed.wake == Wake::Ai && host.wake_ai_worker) host.wake_ai_worker();
    if (resumed.wake == Wake::Queue && host.wake_queue_worker) host.wake_queue_worker();
    return std::move(resumed.task);
  }
  return host.control.read([&](db::Connection& conn) { return from_list(conn, id); });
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

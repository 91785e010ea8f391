#include "project_control/claim.hpp"

#include <mutex>

#include "db/transact.hpp"
#include "project_control/clock.hpp"
#include "project_control/messages.hpp"
#include "queue/render_permit.hpp"

namespace tovra::project_control {
namespace {

struct Probe {
  std::mutex mu;
  std::function<bool(const std::string&)> fn;
};

Probe& ai_probe() {
  static Probe* p = new Probe();
  return *p;
}

bool ai_worker_active(const std::string& job_id) {
  std::function<bool(const std::string&)> fn;
  {
    auto& p = ai_probe();
    std::lock_guard lock(p.mu);
    fn = p.fn;
  }
  return fn && fn(job_id);
}

AppError refused(const char* message) { return AppError::invalid(message); }

Result<std::optional<int64_t>> grant_of(db::Connection& conn, const std::string& project_id,
                                        const std::string& owner_id) {
  return conn.query_optional("SELECT generation FROM project_control_grants WHERE project_id=?1 AND owner_id=?2",
                             [](db::Statement& s) { return s.int64(0); }, project_id, owner_id);
}

Result<Permit> claim_steps(db::Connection& conn, const std::string& project_id, const std::string& owner_id,
                           const std::string& owner_kind) {
  TRY(conn.execute("INSERT OR IGNORE INTO project_control(project_id) VALUES (?1)", project_id));
  Control c = TRY(get(conn, project_id));
  auto grant = TRY(grant_of(conn, project_id, owner_id));
  if (c.state == ControlState::AiOwned && c.owner_id == owner_id && grant && *grant == c.generation)
    return Permit{project_id, owner_id, *grant};
  if (grant) return fail(refused(messages::kExpiredGrant));
  TRY(admissible(conn, c));
  int64_t others = TRY(conn.query_row(
      "SELECT (SELECT count(*) FROM ai_jobs WHERE project_id=?1 AND job_id!=?2 AND state IN ('queued','running')) + "
      "(SELECT count(*) FROM render_queue WHERE project_id=?1 AND state IN ('queued','running','paused')) + "
      "(SELECT count(*) FROM recovery_operations WHERE project_id=?1 AND state='running')",
      [](db::Statement& s) { return s.int64(0); }, project_id, owner_id));
  if (others > 0) return fail(refused(messages::kPendingWork));
  if (TRY(workers_active(conn, project_id))) return fail(refused(messages::kPendingWork));
  int64_t generation = c.generation + 1;
  TRY(conn.execute(
      "UPDATE project_control SET state='ai_owned',owner_id=?2,owner_kind=?3,generation=?4,error=NULL,"
      "updated_at_ms=?5 WHERE project_id=?1",
      project_id, owner_id, owner_kind, generation, clock_now()));
  TRY(conn.execute("INSERT INTO project_control_grants VALUES (?1,?2,?3)", project_id, owner_id, generation));
  return Permit{project_id, owner_id, generation};
}

}  // namespace

void set_ai_worker_probe(std::function<bool(const std::string& job_id)> probe) {
  auto& p = ai_probe();
  std::lock_guard lock(p.mu);
  p.fn = std::move(probe);
}

Result<Permit> claim(db::Connection& conn, const std::string& project_id, const std::string& owner_id,
                     const std::string& owner_kind) {
  return db::transact(conn, db::Tx::Deferred, [&] { return claim_steps(conn, project_id, owner_id, owner_kind); });
}

Result<void> admissible(db::Connection& conn, const Control& c) {
  if (c.state == ControlState::Available || c.state == ControlState::UserOwned) return {};
  if (c.state == ControlState::TakingOver || (c.state == ControlState::AiOwned && owned_by(c, OwnerKind::Run))) {
    if (TRY(run_has_operations(conn, c.owner_id.value_or("")))) return fail(refused(messages::kRunOperationBusy));
    return {};
  }
  return fail(refused(messages::kAnotherAiBusy));
}

Result<bool> run_has_operations(db::Connection& conn, const std::string& run_id) {
  if (!TRY(table_exists(conn, "workflow_operations"))) return false;
  int64_t n = TRY(conn.query_row(
      "SELECT count(*) FROM workflow_operations WHERE run_id=?1 AND json_extract(data,'$.status') IN "
      "('queued','running')",
      [](db::Statement& s) { return s.int64(0); }, run_id));
  return n > 0;
}

Result<bool> workers_active(db::Connection& conn, const std::string& project_id) {
  auto ai = TRY(conn.query_all("SELECT job_id FROM ai_jobs WHERE project_id=?1",
                               [](db::Statement& s) { return s.text(0); }, project_id));
  for (const auto& id : ai)
    if (ai_worker_active(id)) return true;
  auto queued = TRY(conn.query_all("SELECT job_id FROM render_queue WHERE project_id=?1",
                                   [](db::Statement& s) { return s.text(0); }, project_id));
  for (const auto& id : queued)
    if (queue::worker_active(id)) return true;
  return false;
}

Result<Permit> permit(db::Connection& conn, const std::string& project_id, const std::string& owner_id) {
  auto grant = TRY(grant_of(conn, project_id, owner_id));
  if (!grant) return fail(refused(messages::kRequired));
  Permit p{project_id, owner_id, *grant};
  TRY(check(conn, project_id, p));
  return p;
}

Result<void> check(db::Connection& conn, const std::string& project_id, const std::optional<Permit>& permit) {
  Control c = TRY(get(conn, project_id));
  if (permit) {
    bool current = permit->project_id == project_id && c.state == ControlState::AiOwned && c.owner_id &&
                   *c.owner_id == permit->owner_id && c.generation == permit->generation;
    if (!current) return fail(refused(messages::kExpiredPermit));
    return {};
  }
  if (c.state == ControlState::UserOwned || c.state == ControlState::Available) return {};
  if (c.working) return fail(refused(messages::kAiControlled));
  return {};
}

Result<void> check_current(db::Connection& conn, const std::string& project_id) {
  return check(conn, project_id, actor());
}

Result<void> release(db::Connection& conn, const std::string& project_id, const std::string& owner_id) {
  Permit p = TRY(permit(conn, project_id, owner_id));
  TRY(conn.execute(
      "UPDATE project_control SET state='available',owner_id=NULL,owner_kind=NULL,generation=generation+1,"
      "error=NULL,updated_at_ms=?3 WHERE project_id=?1 AND generation=?2",
      project_id, p.generation, clock_now()));
  return {};
}

Result<std::vector<std::string>> release_all_owned_by(db::Connection& conn, const std::string& owner_id) {
  auto ids = TRY(conn.query_all("SELECT project_id FROM project_control WHERE state='ai_owned' AND owner_id=?1",
                                [](db::Statement& s) { return s.text(0); }, owner_id));
  for (const auto& id : ids) TRY(release(conn, id, owner_id));
  return ids;
}

}  // namespace tovra::project_control

#include "project_control/stale.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "db/chat_status.hpp"
#include "json/source.hpp"
#include "models/queue_job.hpp"
#include "project_control/claim.hpp"
#include "project_control/clock.hpp"
#include "project_control/messages.hpp"
#include "project_control/record.hpp"

namespace tovra::project_control {
namespace {

constexpr int64_t kQuietAfterMs = 1'799'999;

bool run_live(db::Connection& conn, const std::string& run_id, const std::string& project_id, bool startup) {
  auto live = conn.query_row(
      "SELECT EXISTS(SELECT 1 FROM workflow_runs WHERE id=?1 AND json_extract(data,'$.endedAt') IS NULL AND "
      "coalesce(json_extract(data,'$.status'),'') NOT IN ('cancelled','completed','failed'))",
      [](db::Statement& s) { return s.int64(0) != 0; }, run_id);
  // A failing test keeps the hold: only a proven end releases it.
  bool is_live = live ? *live : true;
  if (startup && is_live) {
    auto registered = conn.query_row("SELECT EXISTS(SELECT 1 FROM project_registry WHERE project_id=?1)",
                                     [](db::Statement& s) { return s.int64(0) != 0; }, project_id);
    if (registered) is_live = *registered;
  }
  return is_live;
}

bool chat_busy(db::Connection& conn, const nlohmann::json& data) {
  auto chat = data.find("chatId");
  if (chat == data.end() || !chat->is_string()) return false;
  auto status = conn.query_optional("SELECT status FROM agent_chats WHERE id=?1",
                                    [](db::Statement& s) { return s.opt_text(0); }, chat->get<std::string>());
  if (!status || !*status || !**status) return false;
  return db::chat_at_work(***status);
}

std::optional<int64_t> stamp(const nlohmann::json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end()) return std::nullopt;
  return json_i64(*it);
}

// Whether a live run's hold is abandoned; errors of the work checks end the call.
Result<bool> abandoned(db::Connection& conn, const std::string& run_id, const std::string& project_id,
                       bool startup) {
  if (!run_live(conn, run_id, project_id, startup)) return true;
  if (TRY(run_has_operations(conn, run_id))) return false;
  if (TRY(pending(conn, project_id))) return false;
  auto row = TRY(conn.query_optional("SELECT data FROM workflow_runs WHERE id=?1",
                                     [](db::Statement& s) { return s.opt_text(0); }, run_id));
  if (!row) return false;
  auto read = json::parse(row->value_or(""));
  if (!read) return false;
  const nlohmann::json& data = *read;
  if (data.is_object() && chat_busy(conn, data)) return false;
  if (startup) return true;
  if (!data.is_object()) return false;
  auto t = stamp(data, "updatedAt");
  if (!t) t = stamp(data, "startedAt");
  if (!t) return false;
  int64_t age;
  if (__builtin_sub_overflow(clock_now(), *t, &age)) return true;  // a stamp from before all time
  return age > kQuietAfterMs;
}

}  // namespace

Result<bool> pending(db::Connection& conn, const std::string& project_id) {
  int64_t n = TRY(conn.query_row(
      "SELECT (SELECT count(*) FROM ai_jobs WHERE project_id=?1 AND state IN ('queued','running')) + "
      "(SELECT count(*) FROM render_queue WHERE project_id=?1 AND state IN ('queued','running','paused',"
      "'interrupted')) + (SELECT count(*) FROM recovery_operations WHERE project_id=?1 AND state='running')",
      [](db::Statement& s) { return s.int64(0); }, project_id));
  if (n > 0) return true;
  return workers_active(conn, project_id);
}

Result<std::vector<std::string>> release_stale_runs(db::Connection& conn, bool startup) {
  auto controls = TRY(list(conn));
  std::vector<std::string> released;
  for (const auto& c : controls) {
    if (c.state != ControlState::AiOwned || !owned_by(c, OwnerKind::Run)) continue;
    std::string run_id = c.owner_id.value_or("");
    if (!TRY(abandoned(conn, run_id, c.project_id, startup))) continue;
    TRY(conn.execute(
        "UPDATE project_control SET state='available',owner_id=NULL,owner_kind=NULL,generation=generation+1,"
        "error=NULL,updated_at_ms=?3 WHERE project_id=?1 AND owner_id=?2 AND state='ai_owned'",
        c.project_id, run_id, clock_now()));
    released.push_back(c.project_id);
  }
  return released;
}

Result<void> reconcile_native(db::Connection& conn) {
  TRY(release_stale_runs(conn, false));
  auto controls = TRY(list(conn));
  for (const auto& c : controls) {
    if (c.state != ControlState::AiOwned || !(owned_by(c, OwnerKind::Queue) || owned_by(c, OwnerKind::Job))) continue;
    if (TRY(pending(conn, c.project_id))) continue;
    TRY(release(conn, c.project_id, c.owner_id.value_or("")));
  }
  return {};
}

Result<bool> release_unopenable(db::Connection& conn, const std::string& project_id) {
  auto path = TRY(conn.query_optional("SELECT project_db_path FROM project_registry WHERE project_id=?1",
                                      [](db::Statement& s) { return s.text(0); }, project_id));
  if (path) {
    std::error_code ec;
    if (std::filesystem::exists(*path, ec)) return fail(AppError::invalid(messages::kProjectPresent));
  }
  int64_t changed = TRY(conn.execute(
      "UPDATE project_control SET state='available',owner_id=NULL,owner_kind=NULL,generation=generation+1,"
      "error=NULL,updated_at_ms=?2 WHERE project_id=?1 AND state='ai_owned'",
      project_id, clock_now()));
  return changed > 0;
}

Result<std::optional<std::string>> interrupted_note(db::Connection& conn, const std::string& project_id,
                                                    const std::string& current_run_id) {
  struct Row {
    std::string job, clip, kind;
  };
  auto rows = TRY(conn.query_all(
      "SELECT job_id, coalesce(clip_id,''), job_kind FROM render_queue WHERE project_id=?1 AND state='interrupted' "
      "ORDER BY queue_seq",
      [](db::Statement& s) { return Row{s.text(0), s.text(1), s.text(2)}; }, project_id));
  if (rows.empty()) return std::nullopt;
  bool have_ops = TRY(table_exists(conn, "workflow_operations"));
  std::string note;
  for (const auto& r : rows) {
    std::optional<std::string> earlier;
    if (have_ops)
      earlier = TRY(conn.query_optional(
          "SELECT run_id FROM workflow_operations WHERE instr(data, ?1) > 0 AND run_id != ?2 ORDER BY rowid DESC "
          "LIMIT 1",
          [](db::Statement& s) { return s.text(0); }, r.job, current_run_id));
    std::string hint = models::job_kind_named(r.kind) == models::JobKind::Render
                           ? "enqueue_render for that clip (same job)"
                           : "the same " + r.kind + " call for that clip";
    std::string sentence = "an interrupted " + r.kind + " of clip " + r.clip + " (job " + r.job + ")";
    if (earlier)
      sentence += " from an earlier run " + *earlier +
                  " was left in Tovra's queue (the app closed mid-way); it does not block you: resume it with " + hint +
                  ", or cancel it with cancel_run(run_id=\"" + *earlier + "\").";
    else
      sentence += " was left in Tovra's queue (the app closed mid-way); it does not block you: resume it with " + hint +
                  ", or leave it.";
    if (!note.empty()) note += ' ';
    note += sentence;
  }
  return note;
}

}  // namespace tovra::project_control

#include "mcp/workflow/activity.hpp"

#include <fmt/format.h>

#include "project_control/record.hpp"
#include "project_control/stale.hpp"

namespace tovra::mcp::workflow {
namespace {

json::Value opt_text(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

bool run_open(const json::Value& run) {
  return text_member(run, "status").value_or("") != "cancelled" && !present(run, "endedAt") &&
         !is_true(run, "cancelRequested");
}

}  // namespace

Result<void> activity_locked(const Locked& lock, const ActivityEntry& e) {
  json::Value run = TRY(workflow::run(lock, e.run_id));
  if (!run.is_object()) run = json::Value::object();
  const bool same_step = run.contains("operation") && run["operation"] == e.operation && run.contains("stage") &&
                         run["stage"] == e.stage && e.status == "running";
  if (!same_step) run["progressBp"] = nullptr;
  const bool open = run_open(run);
  run["operation"] = e.operation;
  run["stage"] = e.stage;
  if (open) {
    if (e.status == "succeeded" || e.status == "failed" || e.status == "stalled")
      run["status"] = "running";
    else if (e.status == "cancelled")
      run["status"] = "waiting_for_input";
    else
      run["status"] = e.status;
  }
  run["error"] = opt_text(e.error);
  run["updatedAt"] = now();
  if (e.project_id) run["projectId"] = *e.project_id;
  run["clipId"] = opt_text(e.clip_id);
  auto rev = run.contains("revision") ? json::as_i64(run["revision"]) : std::nullopt;
  run["revision"] = rev ? *rev + 1 : 1;
  TRY(lock.conn().execute("UPDATE workflow_runs SET data=?2 WHERE id=?1", e.run_id, text_of(run)));

  json::Value entry = json::Value::object();
  entry["runId"] = e.run_id;
  entry["projectId"] = run.contains("projectId") ? run["projectId"] : json::Value(nullptr);
  entry["clipId"] = run["clipId"];
  entry["stage"] = e.stage;
  entry["status"] = e.status;
  entry["operation"] = e.operation;
  entry["error"] = opt_text(e.error);
  entry["createdAt"] = now();
  TRY(lock.conn().execute("INSERT INTO workflow_activity(data) VALUES (?1)", text_of(entry)));
  return {};
}

Result<void> activity(const Host& host, const ActivityEntry& entry) {
  TRY(locked(*host.control, [&](const Locked& l) { return activity_locked(l, entry); }));
  emit(host);
  return {};
}

Result<json::Value> run_activity(const Locked& lock, const std::string& run_id) {
  TRY(ensure_tables(lock));
  TRY(project_control::reconcile_native(lock.conn()));
  json::Value run = TRY(workflow::run(lock, run_id));
  const bool idle = TRY(observer_work_idle(lock, run));
  if (run.is_object()) {
    run["workIdle"] = idle;
    if (idle) run["progressBp"] = nullptr;
  }
  const int64_t count = TRY(lock.conn().query_row(
      "SELECT COUNT(*) FROM workflow_activity WHERE json_extract(data,'$.runId')=?1",
      [](db::Statement& s) { return s.int64(0); }, run_id));
  struct Row {
    int64_t sequence;
    std::string data;
  };
  auto rows = TRY(lock.conn().query_all(
      "SELECT sequence,data FROM workflow_activity WHERE json_extract(data,'$.runId')=?1 ORDER BY sequence DESC "
      "LIMIT ?2",
      [](db::Statement& s) { return Row{s.int64(0), s.text(1)}; }, run_id, int64_t{30}));
  json::Value entries = json::Value::array();
  for (const auto& r : rows) {
    json::Value e = TRY(parse(r.data));
    if (e.is_object()) e["sequence"] = r.sequence;
    entries.push_back(std::move(e));
  }
  const auto project = text_member(run, "projectId");
  json::Value controls = json::Value::array();
  for (const auto& c : TRY(project_control::list(lock.conn())))
    if (!project || c.project_id == *project) controls.push_back(json::Value(c.to_json()));

  json::Value out = json::Value::object();
  out["sequence"] = rows.empty() ? 0 : rows.front().sequence;
  out["run"] = std::move(run);
  out["activity"] = std::move(entries);
  out["controls"] = std::move(controls);
  if (count > static_cast<int64_t>(rows.size()))
    out["more"] = fmt::format(
        "{} older entries of this run are not shown (newest first); get_run lists every operation.",
        count - static_cast<int64_t>(rows.size()));
  return out;
}

Result<bool> observer_work_idle(const Locked& lock, const json::Value& run) {
  const std::string id = text_member(run, "id").value_or("");
  const bool live = TRY(lock.conn().query_row(
      "SELECT EXISTS(SELECT 1 FROM workflow_operations WHERE run_id=?1 AND json_extract(data,'$.status') IN "
      "('queued','running') AND json_extract(data,'$.stalledAt') IS NULL)",
      [](db::Statement& s) { return s.int64(0) != 0; }, id));
  auto latest_text = TRY(lock.conn().query_optional(
      "SELECT json_object('status',json_extract(data,'$.status'),'operation',json_extract(data,'$.operation')) "
      "FROM workflow_operations WHERE run_id=?1 ORDER BY rowid DESC LIMIT 1",
      [](db::Statement& s) { return s.text(0); }, id));
  std::optional<json::Value> latest;
  if (latest_text) latest = TRY(parse(*latest_text));
  if (live) return false;
  if (text_member(run, "status").value_or("") != "running") return false;
  if (present(run, "endedAt") || is_true(run, "cancelRequested")) return false;
  if (!latest || text_member(*latest, "status").value_or("") != "succeeded") return false;
  const json::Value op = latest->contains("operation") ? (*latest)["operation"] : json::Value(nullptr);
  const json::Value run_op = run.contains("operation") ? run["operation"] : json::Value(nullptr);
  return json::same_value(op, run_op);
}

}  // namespace tovra::mcp::workflow

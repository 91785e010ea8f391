#include "mcp/workflow/chat_runs.hpp"

#include <fmt/format.h>

#include "ids.hpp"
#include "mcp/workflow/submit.hpp"

namespace tovra::mcp::workflow {

bool run_is_live(const json::Value& run) {
  const auto status = text_member(run, "status");
  if (!status || (*status != "queued" && *status != "running" && *status != "waiting_for_input")) return false;
  return !present(run, "endedAt") && !is_true(run, "cancelRequested");
}

Result<json::Value> preview_run(const Host& host, const std::string& run_id) {
  return locked(*host.control, [&](const Locked& l) { return run(l, run_id); });
}

std::vector<std::string> chat_runs_of(const Locked& lock, const std::string& chat_id) {
  auto ids = lock.conn().query_all(
      "SELECT id FROM workflow_runs WHERE json_extract(data,'$.chatId')=?1 ORDER BY "
      "COALESCE(json_extract(data,'$.startedAt'),0) DESC, rowid DESC",
      [](db::Statement& s) { return s.text(0); }, chat_id);
  return ids ? std::move(*ids) : std::vector<std::string>{};
}

std::vector<std::string> chat_run_ids(const Locked& lock, const std::string& run_id) {
  auto chat = lock.conn().query_optional("SELECT json_extract(data,'$.chatId') FROM workflow_runs WHERE id=?1",
                                         [](db::Statement& s) {
                                           return sqlite3_column_type(s.raw(), 0) == SQLITE_TEXT
                                                      ? std::optional<std::string>(s.text(0))
                                                      : std::nullopt;
                                         },
                                         run_id);
  if (chat && *chat && **chat) return chat_runs_of(lock, ***chat);
  return {run_id};
}

Result<bool> adopt_paused_run(const Locked& lock, const std::string& chat_id, const std::string& task_id,
                              const std::string& run_id) {
  auto& c = lock.conn();
  auto bound = TRY(c.query_optional("SELECT run_id FROM agent_tasks WHERE id=?1 AND chat_id=?2 AND closed_at_ms IS NULL",
                                    [](db::Statement& s) { return s.opt_text(0); }, task_id, chat_id));
  if (!bound) return false;
  if (*bound) return **bound == run_id;
  struct Prior {
    std::optional<std::string> run_id;
    std::optional<std::string> stop_reason;
  };
  auto prior = TRY(c.query_optional(
      "SELECT run_id, stop_reason FROM agent_tasks WHERE chat_id=?1 AND id<>?2 AND closed_at_ms IS NOT NULL\n"
      "             ORDER BY closed_at_ms DESC, opened_at_ms DESC LIMIT 1",
      [](db::Statement& s) { return Prior{s.opt_text(0), s.opt_text(1)}; }, chat_id, task_id));
  if (!prior || prior->run_id != run_id || prior->stop_reason != "paused") return false;
  auto record = run(lock, run_id);
  if (!record || !run_is_live(*record) || text_member(*record, "chatId") != chat_id) return false;
  const int64_t changed = TRY(
      c.execute("UPDATE agent_tasks SET run_id=?2 WHERE id=?1 AND closed_at_ms IS NULL AND run_id IS NULL", task_id, run_id));
  if (changed == 1)
    TRY(c.execute("UPDATE workflow_runs SET data=json_set(data,'$.taskId',?2) WHERE id=?1", run_id, task_id));
  return changed == 1;
}

void end_task_run(const Host& host, const std::string& run_id) {
  auto open = host.control->read([&](db::Connection& c) {
    return c.query_row(
        "SELECT EXISTS(SELECT 1 FROM workflow_runs WHERE id=?1 AND json_extract(data,'$.endedAt') IS NULL AND "
        "coalesce(json_extract(data,'$.status'),'')!='cancelled')",
        [](db::Statement& s) { return s.int64(0) != 0; }, run_id);
  });
  if (!open || !*open) return;
  json::Value args = json::Value::object();
  args["run_id"] = run_id;
  args["idempotency_key"] = "task-closed-" + ids::uuid_v4();
  args["_keep_queue_jobs"] = true;
  if (auto r = submit_as(host, "cancel_run", std::move(args)); !r)
    log::warn(kLogTarget, fmt::format("chat task closed: cancel run {}: {}", run_id, r.error().display()));
  emit(host);
}

}  // namespace tovra::mcp::workflow

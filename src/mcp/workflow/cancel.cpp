#include "mcp/workflow/cancel.hpp"

#include <set>

#include "db/render_queue.hpp"
#include "ids.hpp"
#include "mcp/workflow/status.hpp"
#include "mcp/workflow/submit.hpp"
#include "queue/cancel.hpp"

namespace tovra::mcp::workflow {

Result<void> cancel_queue_job_inner(const Host& host, const std::string& job_id) {
  return queue::cancel_queue_job({*host.control, host.sink.get(), host.wake_queue}, job_id);
}

Result<void> cancel_operation(const Host& host, const std::string& run_id, const std::string& operation_id) {
  json::Value record = TRY(operation(host, run_id, operation_id));
  const auto status = text_member(record, "status").value_or("");
  const json::Value output = record.contains("output") ? record["output"] : json::Value(nullptr);
  const auto jobs = output_job_ids(output);
  if (status != "queued" && status != "running" && jobs.empty()) return {};
  TRY(locked(*host.control, [&](const Locked& l) -> Result<void> {
    TRY(l.conn().execute(
        "UPDATE workflow_operations SET data=json_set(data,'$.cancelRequested',json('true')) WHERE id=?1 AND "
        "run_id=?2",
        operation_id, run_id));
    return {};
  }));
  for (const auto& job : jobs) TRY(cancel_queue_job_inner(host, job));
  return {};
}

bool operation_cancelled(const Host& host, const std::string& run_id, const std::string& operation_id) {
  return locked(*host.control, [&](const Locked& l) -> bool {
    auto run = workflow::run(l, run_id);
    if (!run) return true;
    if (text_member(*run, "status").value_or("") == "cancelled" || is_true(*run, "cancelRequested")) return true;
    auto flag = l.conn().query_optional(
        "SELECT coalesce(json_extract(data,'$.cancelRequested'),0) FROM workflow_operations WHERE id=?1 AND "
        "run_id=?2",
        [](db::Statement& s) { return s.int64(0) != 0; }, operation_id, run_id);
    return flag && *flag && **flag;
  });
}

Result<std::vector<models::QueueJob>> cancellable_jobs_of(const Locked& lock, const std::string& run_id) {
  auto rows = TRY(lock.conn().query_all("SELECT data FROM workflow_operations WHERE run_id=?1 ORDER BY rowid",
                                        [](db::Statement& s) { return s.text(0); }, run_id));
  std::vector<models::QueueJob> out;
  std::set<std::string> seen;
  for (const auto& text : rows) {
    auto record = parse(text);
    if (!record) continue;  // an unreadable record names no jobs
    const json::Value output = record->contains("output") ? (*record)["output"] : json::Value(nullptr);
    for (const auto& id : output_job_ids(output)) {
      if (!seen.insert(id).second) continue;
      auto job = db::control::get_job(lock.conn(), id);
      if (!job) continue;
      const auto st = job->state;
      if (st == models::JobState::Interrupted || st == models::JobState::Running ||
          st == models::JobState::Queued || st == models::JobState::Paused)
        out.push_back(std::move(*job));
    }
  }
  return out;
}

Result<json::Value> cancel_workflow_run(const Host& host, const std::string& run_id) {
  json::Value args = json::Value::object();
  args["run_id"] = run_id;
  args["idempotency_key"] = "window-cancel-" + ids::uuid_v4();
  return submit_as(host, "cancel_run", std::move(args));
}

}  // namespace tovra::mcp::workflow

#include "mcp/workflow/chat_stop.hpp"

#include <fmt/format.h>

#include "db/ai_jobs.hpp"
#include "ids.hpp"
#include "json/write.hpp"
#include "mcp/workflow/submit.hpp"

namespace tovra::mcp::workflow {
namespace {

Result<bool> has_table(db::Connection& c, const char* name) {
  return c.query_row("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
                     [](db::Statement& s) { return s.int64(0) != 0; }, name);
}

}  // namespace

Result<void> stop_chat_ai(const Host& host, const std::string& chat_id, const std::optional<std::string>& project_id) {
  struct Found {
    std::vector<std::string> runs;
    std::vector<std::string> jobs;
  };
  auto found = TRY(host.control->read([&](db::Connection& c) -> Result<Found> {
    Found f;
    if (TRY(has_table(c, "workflow_runs")))
      f.runs = TRY(c.query_all(
          "SELECT id FROM workflow_runs WHERE json_extract(data,'$.chatId')=?1 AND json_extract(data,'$.endedAt') IS "
          "NULL AND coalesce(json_extract(data,'$.status'),'')!='cancelled'",
          [](db::Statement& s) { return s.text(0); }, chat_id));
    if (project_id && TRY(has_table(c, "ai_jobs")))
      f.jobs = TRY(c.query_all("SELECT job_id FROM ai_jobs WHERE project_id=?1 AND state IN ('queued','running')",
                               [](db::Statement& s) { return s.text(0); }, *project_id));
    return f;
  }));
  for (const auto& run_id : found.runs) {
    json::Value args = json::Value::object();
    args["run_id"] = run_id;
    args["idempotency_key"] = "chat-stop-" + ids::uuid_v4();
    args["_keep_queue_jobs"] = true;
    if (auto r = submit_as(host, "cancel_run", std::move(args)); !r)
      log::warn(kLogTarget, fmt::format("chat stop: cancel run {}: {}", run_id, r.error().display()));
  }
  for (const auto& job_id : found.jobs) {
    const auto outcome = TRY(host.control->read([&](db::Connection& c) { return db::ai::request_cancel(c, job_id); }));
    if (outcome == db::ai::CancelOutcome::Canceled && host.sink) {
      json::Writer w;
      w.begin_object();
      w.key("jobId");
      w.string(job_id);
      w.key("state");
      w.string("canceled");
      w.end_object();
      host.sink->emit(events::kAiJobChanged, events::Payload(w.take()));
    }
  }
  emit(host);
  return {};
}

}  // namespace tovra::mcp::workflow

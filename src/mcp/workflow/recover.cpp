#include "mcp/workflow/recover.hpp"

#include "db/render_queue.hpp"
#include "mcp/workflow/activity.hpp"
#include "mcp/workflow/delivery.hpp"
#include "mcp/workflow/jobs.hpp"
#include "mcp/workflow/status.hpp"
#include "mcp/workflow/submit.hpp"
#include "project_control/claim.hpp"
#include "project_control/record.hpp"
#include "project_control/stale.hpp"

namespace tovra::mcp::workflow {
namespace {

bool retryable_status(const std::string& s) {
  return s == "failed" || s == "stalled" || s == "cancelled" || s == "waiting_for_input";
}

json::Value member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? json::Value(nullptr) : *it;
}

}  // namespace

Result<void> recover(const Host& host) {
  TRY(locked(*host.control, [&](const Locked& l) -> Result<void> {
    auto& c = l.conn();
    TRY(ensure_tables(l));
    TRY(c.execute(
        "UPDATE project_control SET state='available',owner_id=NULL,owner_kind=NULL,error=NULL,generation="
        "generation+1 WHERE state IN ('taking_over','user_owned')"));
    if (auto released = project_control::release_stale_runs(c, true); !released)
      log::warn(kLogTarget, "startup: releasing stale AI holds failed: " + released.error().display());
    auto rows = TRY(c.query_all("SELECT data FROM workflow_runs WHERE json_extract(data,'$.status')='running'",
                                [](db::Statement& s) { return s.text(0); }));
    for (const auto& text : rows) {
      json::Value run = TRY(parse(text));
      if (TRY(observer_work_idle(l, run))) continue;
      auto project = text_member(run, "projectId");
      auto id = text_member(run, "id");
      if (project && id) {
        auto control = TRY(project_control::get(c, *project));
        if (control.state == project_control::ControlState::Available)
          (void)project_control::claim(c, *project, *id, "run");
      }
      TRY(c.execute(
          "UPDATE workflow_runs SET data=json_set(data,'$.status','waiting_for_input','$.error',?2) WHERE id=?1",
          id, kRunRestarted));
    }
    TRY(c.execute(
        "UPDATE workflow_operations SET data=json_set(data,'$.status',CASE WHEN json_extract(data,'$.stalledAt') IS "
        "NOT NULL THEN 'stalled' ELSE 'failed' END,'$.retryable',json(CASE WHEN json_extract(data,'$.stalledAt') IS "
        "NOT NULL THEN 'true' ELSE 'false' END),'$.error',?1) WHERE json_extract(data,'$.status') IN "
        "('queued','running')",
        kOperationRestarted));
    TRY(c.execute(
        "UPDATE workflow_runs SET data=json_set(data,'$.status','running','$.cancellationError',?1) WHERE "
        "json_extract(data,'$.cancelRequested')=1 AND json_extract(data,'$.endedAt') IS NULL",
        kCancelRestarted));
    return {};
  }));
  emit(host);
  return {};
}

Result<json::Value> retry(const Host& host, const json::Value& arguments) {
  auto run_id = text_member(arguments, "run_id");
  if (!run_id) return fail(missing_arg("run_id"));
  auto operation_id = text_member(arguments, "operation_id");
  if (!operation_id) return fail(missing_arg("operation_id"));
  const json::Value* patch =
      arguments.is_object() && arguments.contains("arguments_patch") ? &arguments["arguments_patch"] : nullptr;

  // An adoption stores only over a record still in the status it was read in;
  // when another writer came between, the operation is read again.
  for (;;) {
    json::Value polled = TRY(poll_operation(host, *run_id, *operation_id));
    if (!retryable_status(text_member(polled, "status").value_or("")))
      return fail(AppError::invalid("retry requires a failed, stalled, waiting or cancelled operation"));
    struct Saved {
      json::Value request;
      json::Value record;  // as stored, without the reply keys of a poll
    };
    auto saved = TRY(locked(*host.control, [&](const Locked& l) -> Result<Saved> {
      auto row = TRY(l.conn().query_row(
          "SELECT request, data FROM workflow_operations WHERE id=?1 AND run_id=?2",
          [](db::Statement& s) { return std::pair{s.text(0), s.text(1)}; }, *operation_id, *run_id));
      return Saved{TRY(parse(row.first)), TRY(parse(row.second))};
    }));
    auto name = text_member(saved.request, "name");
    if (!name) return fail(AppError::invalid("invalid saved request"));
    if (*name == "finish_run" || *name == "cancel_run" || *name == "cancel_operation")
      return fail(AppError::invalid("repeat control command with a fresh key instead"));
    json::Value args = member(saved.request, "arguments");
    if (args.is_object())
      for (const char* k : {"paid_ai", "user_said", "paid_ai_payer"}) args.erase(k);
    args = TRY(corrected_retry_arguments(std::move(args), patch));

    const auto jobs = output_job_ids(member(polled, "output"));
    if (!jobs.empty()) {
      auto states = TRY(host.control->read([&](db::Connection& c) -> Result<std::vector<models::QueueJob>> {
        std::vector<models::QueueJob> out;
        for (const auto& id : jobs) out.push_back(TRY(db::control::get_job(c, id)));
        return out;
      }));
      for (const auto& j : states)
        if (j.state == models::JobState::Queued || j.state == models::JobState::Running)
          return fail(AppError::invalid("backend jobs are still active; inspect queue before retry"));
      bool adopt = !patch && std::all_of(states.begin(), states.end(), [](const models::QueueJob& j) {
        return j.state == models::JobState::Completed;
      });
      if (adopt && (*name == "export_mp4" || *name == "export_capcut")) {
        const json::Value recorded = member(polled, "inputFingerprint");
        if (recorded.is_null()) {
          adopt = false;
        } else {
          json::Value current = TRY(clip_fingerprint(host, args));
          adopt = json::same_value(current, recorded);
        }
      }
      if (adopt) {
        auto artifacts = TRY(job_artifacts(*host.control, jobs));
        json::Value record = saved.record;
        const std::string stored_status = text_member(record, "status").value_or("");
        for (const char* k : {"next", "retryable", "silent_ms", "stalledAt", "cancelled_by"}) record.erase(k);
        record["status"] = "succeeded";
        record["error"] = nullptr;
        json::Value list = json::Value::array();
        for (const auto& j : states) list.push_back(json::Value(models::to_json(j)));
        json::Value output = json::Value::object();
        output["jobs"] = std::move(list);
        output["artifacts"] = artifacts;
        output["clipFingerprint"] = member(record, "inputFingerprint");
        output["projectId"] = member(args, "project_id");
        output["clipId"] = member(args, "clip_id");
        record["output"] = std::move(output);
        const int64_t changed = TRY(locked(*host.control, [&](const Locked& l) {
          return l.conn().execute(
              "UPDATE workflow_operations SET data=?2 WHERE id=?1 AND json_extract(data,'$.status')=?3",
              *operation_id, text_of(record), stored_status);
        }));
        if (changed == 0) continue;
        TRY(activity(host, {*run_id, *name, stage(*name), "succeeded", text_member(args, "project_id"),
                            text_member(args, "clip_id"), std::nullopt}));
        return record;
      }
    }
    json::Value next = args.is_object() ? args : json::Value::object();
    if (auto key = text_member(arguments, "idempotency_key"))
      next["idempotency_key"] = *key;
    else
      next.erase("idempotency_key");
    next["_retry_of"] = *operation_id;
    if (arguments.contains("expected_revision")) next["expected_revision"] = arguments["expected_revision"];
    return submit_as(host, *name, std::move(next));
  }
}

bool retry_resolved(const std::vector<json::Value>& operations, const json::Value& operation_id,
                    std::set<std::string>& visited) {
  if (!visited.insert(text_of(operation_id)).second) return false;
  for (const auto& op : operations) {
    if (!op.is_object() || !op.contains("retryOf") || !json::same_value(op["retryOf"], operation_id)) continue;
    if (text_member(op, "status").value_or("") == "succeeded") return true;
    if (retry_resolved(operations, member(op, "id"), visited)) return true;
  }
  return false;
}

Result<std::set<std::string>> recovered_operations(const json::Value& arguments,
                                                   const std::vector<json::Value>& operations) {
  std::set<std::string> out;
  if (!arguments.is_object() || !arguments.contains("recovered_operation_ids")) return out;
  const auto& ids = arguments["recovered_operation_ids"];
  if (ids.is_array() && ids.empty()) return out;
  if (!ids.is_array()) return fail(AppError::invalid("recovered_operation_ids must be an array"));
  auto reason = text_member(arguments, "recovery_reason");
  if (!reason || reason->find_first_not_of(" \t\r\n\f\v") == std::string::npos)
    return fail(AppError::invalid("recovery_reason must explain the alternative route"));
  for (const auto& id : ids) {
    if (!id.is_string() || id.get<std::string>().empty())
      return fail(AppError::invalid("invalid recovered operation ID"));
    const std::string text = id.get<std::string>();
    const bool belongs = std::any_of(operations.begin(), operations.end(), [&](const json::Value& op) {
      return text_member(op, "id") == text && retryable_status(text_member(op, "status").value_or(""));
    });
    if (!belongs || !out.insert(text).second)
      return fail(AppError::invalid("recovered operations must be unique failed operations belonging to this run"));
  }
  return out;
}

}  // namespace tovra::mcp::workflow

#include "mcp/workflow/submit.hpp"

#include "ids.hpp"
#include "mcp/workflow/status.hpp"
#include "mcp/workflow/worker.hpp"

namespace tovra::mcp::workflow {
namespace {

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

}  // namespace

AppError missing_arg(const std::string& key) {
  std::string hint;
  if (key == "project_id") hint = " (create_project or list_projects returns it)";
  else if (key == "clip_id")
    hint = " (get_project_state lists existing clip ids; on a project with no clip yet, push_storyboard with run_id "
           "and no clip_id makes one, or select_concepts makes one per concept)";
  else if (key == "run_id") hint = " (start_run returns it; get_run lists the active one)";
  else if (key == "job_id") hint = " (the native job that started you passes it)";
  return AppError::invalid("missing '" + key + "'" + hint);
}

Result<json::Value> corrected_retry_arguments(json::Value arguments, const json::Value* patch) {
  if (!patch) return arguments;
  if (!patch->is_object()) return fail(AppError::invalid("arguments_patch must be an object"));
  static constexpr const char* fixed[] = {"path",      "run_id",     "job_id",       "clip_id",
                                          "scene_id",  "review_id",  "project_id",   "operation_id",
                                          "idempotency_key", "expected_revision"};
  for (const auto& [key, value] : patch->items()) {
    bool refused = !key.empty() && key[0] == '_';
    for (const char* f : fixed) refused = refused || key == f;
    if (refused) return fail(AppError::invalid("arguments_patch cannot change " + key + "; retry keeps its original target"));
  }
  if (!arguments.is_object()) arguments = json::Value::object();
  for (const auto& [key, value] : patch->items()) arguments[key] = value;
  return arguments;
}

Result<json::Value> submit_as(const Host& host, const std::string& tool, json::Value arguments) {
  auto run_id = text_member(arguments, "run_id");
  if (!run_id) return fail(missing_arg("run_id"));
  auto key = text_member(arguments, "idempotency_key");
  if (!key || blank(*key)) {
    key = "auto-" + ids::uuid_v4();
    arguments["idempotency_key"] = *key;
  }
  const std::string operation_id = ids::uuid_v4();
  struct Recorded {
    std::string id;
    bool created = false;
  };
  auto recorded = TRY(host.control->write([&](db::Connection& c) -> Result<Recorded> {
    const Locked lock = LockAccess::make(c);
    json::Value run = TRY(workflow::run(lock, *run_id));
    auto existing = TRY(c.query_optional("SELECT id FROM workflow_operations WHERE run_id=?1 AND request_key=?2",
                                         [](db::Statement& s) { return s.text(0); }, *run_id, *key));
    if (existing) return Recorded{*existing, false};
    if (tool == "cancel_run") {
      TRY(c.execute(
          "UPDATE workflow_runs SET data=json_set(data,'$.status','running','$.cancelRequested',json('true'),"
          "'$.cancellationError',NULL,'$.keepQueueJobs',json(?2)) WHERE id=?1",
          *run_id, is_true(arguments, "_keep_queue_jobs") ? "true" : "false"));
    }
    json::Value request = json::Value::object();
    request["name"] = tool;
    request["arguments"] = arguments;
    json::Value data = json::Value::object();
    data["id"] = operation_id;
    data["runId"] = *run_id;
    data["operation"] = tool;
    data["status"] = "queued";
    data["output"] = nullptr;
    data["error"] = nullptr;
    data["retryOf"] = arguments.contains("_retry_of") ? arguments["_retry_of"] : json::Value(nullptr);
    TRY(c.execute("INSERT INTO workflow_operations(id,run_id,request_key,request,data) VALUES (?1,?2,?3,?4,?5)",
                  operation_id, *run_id, *key, text_of(request), text_of(data)));
    (void)run;
    return Recorded{operation_id, true};
  }));
  if (recorded.created) {
    emit(host);
    spawn_operation(host, tool, arguments, recorded.id);
  }
  json::Value reply = TRY(poll_operation(host, *run_id, recorded.id));
  if (tool == "cancel_run" && recorded.created && is_true(arguments, "_keep_queue_jobs"))
    reply["queue_jobs_kept"] = true;
  return reply;
}

}  // namespace tovra::mcp::workflow

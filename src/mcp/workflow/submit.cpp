#include "mcp/workflow/submit.hpp"

#include "db/registry.hpp"
#include "ids.hpp"
#include "path/contain.hpp"
#include "project_control/claim.hpp"
#include "mcp/workflow/status.hpp"
#include "mcp/workflow/worker.hpp"

namespace tovra::mcp::workflow {
namespace {

namespace fs = std::filesystem;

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

Result<bool> roots_hold_project(const Locked& lock, const json::Value& run, const std::string& project_id) {
  auto summary = TRY(db::control::registry_get(lock.conn(), project_id));
  if (!summary) return fail(AppError::db("project " + project_id + " is not registered", 0));
  auto project = TRY(open_project_readonly(summary->project_db_path));
  const std::string folder = TRY(project.query_row("SELECT footage_folder FROM projects WHERE id=?1",
                                                   [](db::Statement& s) { return s.text(0); }, project_id));
  const fs::path d = folder;
  const fs::path d1 = path::canonicalize(d).value_or(d);
  if (!run.is_object() || !run.contains("allowedRoots") || !run["allowedRoots"].is_array()) return false;
  for (const auto& root : run["allowedRoots"]) {
    if (!root.is_string()) continue;
    const fs::path r = root.get<std::string>();
    if (path::is_within(d, r) || path::is_within(d1, path::canonicalize(r).value_or(r))) return true;
  }
  return false;
}

Result<json::Value> submit_as(const Host& host, const std::string& tool, json::Value arguments) {
  if (!arguments.is_object()) arguments = json::Value::object();
  auto key = text_member(arguments, "idempotency_key");
  if (!key || blank(*key)) {
    key = "auto-" + ids::uuid_v4();
    arguments["idempotency_key"] = *key;
  }
  auto run_id = text_member(arguments, "run_id");
  if (!run_id) return fail(missing_arg("run_id"));
  const bool cancelling = tool == "cancel_run" || tool == "cancel_operation";
  const std::string operation_id = ids::uuid_v4();
  json::Value request = json::Value::object();
  request["arguments"] = arguments;
  request["name"] = tool;
  const std::string request_text = text_of(request);
  struct Recorded {
    std::string id;
    bool created = false;
    std::optional<json::Value> replay;
  };
  auto recorded = TRY(host.control->write([&](db::Connection& c) -> Result<Recorded> {
    const Locked lock = LockAccess::make(c);
    json::Value run = TRY(workflow::run(lock, *run_id));
    struct Row {
      std::string id, request, data;
    };
    auto existing =
        TRY(c.query_optional("SELECT id,request,data FROM workflow_operations WHERE run_id=?1 AND request_key=?2",
                             [](db::Statement& s) { return Row{s.text(0), s.text(1), s.text(2)}; }, *run_id, *key));
    if (existing) {
      if (existing->request != request_text)
        return fail(AppError::invalid("idempotency key reused with different arguments"));
      return Recorded{existing->id, false, TRY(parse(existing->data))};
    }
    if (text_member(run, "status").value_or("") == "cancelled" || present(run, "endedAt"))
      return fail(AppError::invalid("run is terminal; start a new run"));
    if (is_true(run, "cancelRequested")) {
      bool cancel_active = false;
      if (tool == "cancel_run") {
        auto rows = TRY(c.query_all(
            "SELECT data FROM workflow_operations WHERE run_id=?1 AND json_extract(data,'$.operation')='cancel_run'",
            [](db::Statement& s) { return s.text(0); }, *run_id));
        for (const auto& text : rows) {
          auto op = parse(text);
          if (!op) continue;
          const auto st = text_member(*op, "status").value_or("");
          cancel_active = cancel_active || ((st == "queued" || st == "running") && !present(*op, "stalledAt"));
        }
      }
      if (tool != "cancel_run" || cancel_active)
        return fail(AppError::invalid("run cancellation is pending; no further mutations allowed"));
    }
    if (tool == "cancel_run") {
      TRY(c.execute(
          "UPDATE workflow_runs SET data=json_set(data,'$.cancelRequested',json('true'),'$.cancellationError',NULL,"
          "'$.status','running','$.keepQueueJobs',json(?2)) WHERE id=?1",
          *run_id, is_true(arguments, "_keep_queue_jobs") ? "true" : "false"));
    }
    std::optional<std::string> project = text_member(arguments, "project_id");
    if (!project) project = text_member(run, "projectId");
    if (!cancelling && project) {
      const auto bound = text_member(run, "projectId");
      if (bound && *bound != *project) return fail(AppError::invalid("start a separate run for a different project"));
      if (!bound) {
        if (!TRY(roots_hold_project(lock, run, *project)))
          return fail(AppError::invalid(
              "workflow run does not own this project: its folder is outside run " + *run_id +
              "'s allowed_roots; start_run with that folder, then open_project"));
      }
      TRY(project_control::claim(c, *project, *run_id, "run"));
      if (!bound)
        TRY(c.execute("UPDATE workflow_runs SET data=json_set(data,'$.projectId',?2) WHERE id=?1", *run_id,
                      *project));
    }
    json::Value data = json::Value::object();
    data["id"] = operation_id;
    data["runId"] = *run_id;
    data["operation"] = tool;
    data["status"] = "queued";
    data["output"] = nullptr;
    data["retryOf"] = arguments.contains("_retry_of") ? arguments["_retry_of"] : json::Value(nullptr);
    TRY(c.execute("INSERT INTO workflow_operations(id,run_id,request_key,request,data) VALUES (?1,?2,?3,?4,?5)",
                  operation_id, *run_id, *key, request_text, text_of(data)));
    return Recorded{operation_id, true, std::nullopt};
  }));
  if (recorded.replay) return std::move(*recorded.replay);
  emit(host);
  spawn_operation(host, tool, arguments, recorded.id);
  json::Value reply = TRY(poll_operation(host, *run_id, recorded.id));
  if (tool == "cancel_run" && is_true(arguments, "_keep_queue_jobs")) reply["queue_jobs_kept"] = true;
  return reply;
}

}  // namespace tovra::mcp::workflow

#include "mcp/workflow/worker.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "db/registry.hpp"
#include "mcp/guards/own_revisions.hpp"
#include "mcp/workflow/activity.hpp"
#include "mcp/workflow/cancel.hpp"
#include "mcp/workflow/delivery.hpp"
#include "mcp/workflow/jobs.hpp"
#include "mcp/workflow/listings.hpp"
#include "mcp/workflow/status.hpp"
#include "project_control/claim.hpp"
#include "project_control/permit.hpp"

namespace tovra::mcp::workflow {
namespace {

std::mutex registry_mu;
std::map<std::string, Body>& bodies() {
  static std::map<std::string, Body> b;
  return b;
}

std::mutex starter_mu;
ThreadStarter& starter() {
  static ThreadStarter s;
  return s;
}

void start_thread(std::function<void()> f) {
  ThreadStarter s;
  {
    std::lock_guard g(starter_mu);
    s = starter();
  }
  if (s) return s(std::move(f));
  std::thread(std::move(f)).detach();
}

json::Value member_or_null(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? json::Value(nullptr) : *it;
}

bool guarded_export(std::string_view tool) { return tool == "export_mp4" || tool == "export_capcut"; }

// The body runner, with every exception it lets out turned into a failure:
// a worker never ends without writing its record.
Result<json::Value> run_body(const Host& host, const std::string& tool, const std::string& run_id,
                             const json::Value& arguments, const std::string& operation_id) {
  try {
    return catch_worker(host, tool, run_id, arguments, operation_id);
  } catch (const std::exception& e) {
    return fail(AppError::other(fmt::format("WORKFLOW_INTERNAL: {} stopped unexpectedly ({})", tool, e.what())));
  } catch (...) {
    return fail(AppError::other(fmt::format("WORKFLOW_INTERNAL: {} stopped unexpectedly", tool)));
  }
}

void worker(const Host& host, const std::string& tool, const std::string& run_id, const json::Value& arguments,
            const std::string& operation_id) {
  if (is_export_tool(tool)) wait_for_earlier_exports(host, run_id, operation_id);
  const auto arg_project = text_member(arguments, "project_id");
  const auto arg_clip = text_member(arguments, "clip_id");
  (void)activity(host, {run_id, tool, stage(tool), "running", arg_project, arg_clip, std::nullopt});
  (void)locked(*host.control, [&](const Locked& l) {
    return l.conn().execute(
        "UPDATE workflow_operations SET data=json_set(data,'$.status','running','$.lastProgressAt',json(?2)) "
        "WHERE id=?1",
        operation_id, number_text(now()));
  });

  Result<json::Value> outcome = run_body(host, tool, run_id, arguments, operation_id);

  std::optional<std::string> error_text;
  bool model_missing = false;
  if (!outcome) {
    AppError err = outcome.error();
    const std::string shown = err.display();
    if (shown.find("CANCELED") != std::string::npos && operation_cancelled(host, run_id, operation_id))
      err = AppError::other("WORKFLOW_CANCELLED: " + shown);
    error_text = err.display();
    // The separation model's download message belongs to the speech set-up; the
    // code alone tells the agent what is missing.
    model_missing = error_text->find("SEPARATOR_MODEL_MISSING") != std::string::npos;
  }
  auto read = operation(host, run_id, operation_id);
  const json::Value stored = read ? *read : json::Value(nullptr);
  const std::string first = operation_status(error_text, present(stored, "stalledAt"));
  json::Value output = outcome ? *outcome : member_or_null(stored, "output");
  if (first == "succeeded") attach_project_revision(host, arguments, output);
  const auto project_id = text_member(output, "project_id") ? text_member(output, "project_id") : arg_project;
  const auto clip_id = text_member(output, "clip_id") ? text_member(output, "clip_id") : arg_clip;

  if (tool == "create_project" && first == "succeeded" && project_id) {
    auto claimed = locked(*host.control, [&](const Locked& l) {
      return project_control::claim(l.conn(), *project_id, run_id, "run");
    });
    if (!claimed) {
      log::error(kLogTarget, "new project control: " + claimed.error().display());
      if (is_true(output, "opened_existing"))
        output["control_note"] =
            "this run could not take the project yet (" + claimed.error().display() + "); retry the next call";
    }
  }

  json::Value record = json::Value::object();
  record["id"] = operation_id;
  record["runId"] = run_id;
  record["operation"] = tool;
  record["output"] = output;
  record["error"] = error_text ? json::Value(*error_text) : json::Value(nullptr);
  record["retryOf"] = member_or_null(arguments, "_retry_of");
  record["inputFingerprint"] = member_or_null(stored, "inputFingerprint");
  if (model_missing)
    record["error_code"] = "SEPARATOR_MODEL_MISSING";
  else if (tool == "dub_separation" && first == "failed" && error_text)
    if (auto code = leading_code(*error_text)) record["error_code"] = std::string(*code);

  // One hold from the fresh read to the end entry: no other writer comes between.
  (void)locked(*host.control, [&](const Locked& l) -> Result<void> {
    json::Value fresh = stored;
    auto row = l.conn().query_optional("SELECT data FROM workflow_operations WHERE id=?1",
                                       [](db::Statement& s) { return s.text(0); }, operation_id);
    if (row && *row)
      if (auto parsed = parse(**row)) fresh = std::move(*parsed);
    for (const char* key : {"progress", "lastProgressAt", "stalledAt", "cancelRequested"})
      record[key] = member_or_null(fresh, key);
    if (is_true(fresh, "userCancelled")) record["userCancelled"] = true;
    const std::string final_status = operation_status(error_text, present(fresh, "stalledAt"));
    record["status"] = final_status;
    if (final_status == "stalled") record["retryable"] = true;
    (void)l.conn().execute("UPDATE workflow_operations SET data=?2 WHERE id=?1", operation_id, text_of(record));
    if (tool == "cancel_run")
      (void)l.conn().execute("UPDATE workflow_runs SET data=json_set(data,'$.cancellationError',?2) WHERE id=?1",
                             run_id, error_text);
    const std::string end_stage = text_member(output, "navigation_stage").value_or(stage(tool));
    (void)activity_locked(l, {run_id, tool, end_stage, final_status, project_id, clip_id, error_text});
    return {};
  });
  emit(host);
}

// Ends an operation whose thread never started, so it is not left queued for good.
void fail_unstarted(const Host& host, const std::string& tool, const std::string& run_id,
                    const std::string& operation_id, const std::string& why) {
  const std::string error =
      fmt::format("WORKFLOW_THREAD_FAILED: Tovra could not start a thread for {} ({}); retry_operation once", tool, why);
  log::error(kLogTarget, error);
  (void)locked(*host.control, [&](const Locked& l) -> Result<void> {
    TRY(l.conn().execute(
        "UPDATE workflow_operations SET data=json_set(data,'$.status','failed','$.error',?2) WHERE id=?1 AND "
        "json_extract(data,'$.status')='queued'",
        operation_id, error));
    (void)activity_locked(l, {run_id, tool, stage(tool), "failed", std::nullopt, std::nullopt, error});
    return {};
  });
  emit(host);
}

}  // namespace

void register_body(const std::string& tool, Body body) {
  std::lock_guard g(registry_mu);
  if (body)
    bodies()[tool] = std::move(body);
  else
    bodies().erase(tool);
}

Result<json::Value> execute_with_session(const Host& host, const std::string& tool, const json::Value& arguments) {
  Body body;
  {
    std::lock_guard g(registry_mu);
    auto it = bodies().find(tool);
    if (it != bodies().end()) body = it->second;
  }
  if (!body) return fail(AppError::invalid("unknown workflow tool " + tool + " (tools/list names the tools)"));
  return body(host, arguments);
}

void set_thread_starter(ThreadStarter s) {
  std::lock_guard g(starter_mu);
  starter() = std::move(s);
}

bool is_export_tool(std::string_view tool) {
  return tool == "export_mp4" || tool == "export_srt" || tool == "export_capcut" || tool == "export_ratios" ||
         tool == "export_variations";
}

void spawn_operation(const Host& host, const std::string& tool, json::Value arguments,
                     const std::string& operation_id) {
  const std::string run_id = text_member(arguments, "run_id").value_or("");
  arguments["_operation_id"] = operation_id;
  try {
    start_thread([host, tool, run_id, arguments = std::move(arguments), operation_id] {
      try {
        worker(host, tool, run_id, arguments, operation_id);
      } catch (const std::exception& e) {
        log::error(kLogTarget, fmt::format("operation {} ({}): worker stopped: {}", operation_id, tool, e.what()));
      } catch (...) {
        log::error(kLogTarget, fmt::format("operation {} ({}): worker stopped", operation_id, tool));
      }
    });
  } catch (const std::exception& e) {
    fail_unstarted(host, tool, run_id, operation_id, e.what());
  }
}

Result<json::Value> catch_worker(const Host& host, const std::string& tool, const std::string& run_id,
                                 const json::Value& arguments, const std::string& operation_id) {
  std::optional<project_control::Actor> actor;
  if (tool != "cancel_operation" && tool != "cancel_run") {
    auto permit = TRY(locked(*host.control, [&](const Locked& l) -> Result<std::optional<project_control::Permit>> {
      json::Value run = TRY(workflow::run(l, run_id));
      auto project = text_member(arguments, "project_id");
      if (!project) project = text_member(run, "projectId");
      if (!project) return std::optional<project_control::Permit>();
      return std::optional(TRY(project_control::permit(l.conn(), *project, run_id)));
    }));
    actor.emplace(project_control::enter(std::move(permit)));
  }
  if (tool != "cancel_run" && tool != "cancel_operation" && operation_cancelled(host, run_id, operation_id))
    return fail(AppError::other("WORKFLOW_CANCELLED"));

  std::optional<json::Value> fingerprint;
  if (guarded_export(tool)) {
    fingerprint = TRY(clip_fingerprint(host, arguments));
    TRY(locked(*host.control, [&](const Locked& l) {
      return l.conn().execute(
          "UPDATE workflow_operations SET data=json_set(data,'$.inputFingerprint',json(?2)) WHERE id=?1",
          operation_id, text_of(*fingerprint));
    }));
  }
  const auto note = own_revisions::before(run_id);
  auto outcome = execute_with_session(host, tool, arguments);
  own_revisions::after(note);
  if (outcome) outcome = wait_for_jobs(host, run_id, tool, arguments, std::move(*outcome));
  if (!outcome) return outcome;
  json::Value output = std::move(*outcome);
  if (fingerprint) {
    json::Value again = TRY(clip_fingerprint(host, arguments));
    if (!json::same_value(again, *fingerprint))
      return fail(AppError::revision_conflict("clip changed during export; export current revision again"));
    if (output.is_object()) {
      output["clipFingerprint"] = *fingerprint;
      output["projectId"] = member_or_null(arguments, "project_id");
      output["clipId"] = member_or_null(arguments, "clip_id");
    }
  }
  if (tool == "export_srt" && output.is_object()) {
    output["projectId"] = member_or_null(arguments, "project_id");
    output["clipId"] = member_or_null(arguments, "clip_id");
    output["variant"] = text_member(arguments, "variant").value_or("");
  }
  return output;
}

std::optional<std::string_view> leading_code(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r' || text.front() == '\f' || text.front() == '\v'))
    text.remove_prefix(1);
  if (text.size() >= 9 && text.substr(0, 9) == "invalid: ") text.remove_prefix(9);
  size_t n = 0;
  while (n < text.size() &&
         ((text[n] >= 'A' && text[n] <= 'Z') || (text[n] >= '0' && text[n] <= '9') || text[n] == '_'))
    ++n;
  const auto code = text.substr(0, n);
  if (code.size() < 4 || code.find('_') == std::string_view::npos || !(code[0] >= 'A' && code[0] <= 'Z'))
    return std::nullopt;
  return code;
}

void attach_project_revision(const Host& host, const json::Value& arguments, json::Value& result) {
  if (!result.is_object()) return;
  if (result.contains("project_revision") && json::is_integer(result["project_revision"])) return;
  auto project_id = text_member(result, "project_id");
  if (!project_id) project_id = text_member(result, "projectId");
  if (!project_id) project_id = text_member(arguments, "project_id");
  if (!project_id) return;
  auto entry = host.control->read([&](db::Connection& c) { return db::control::registry_get(c, *project_id); });
  if (!entry || !*entry) return;
  std::error_code ec;
  const std::filesystem::path path = (*entry)->project_db_path;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  auto conn = open_project_readonly(path.string());
  if (!conn) return;
  auto revision = conn->query_optional("SELECT revision FROM projects WHERE id = ?1",
                                       [](db::Statement& s) { return s.int64(0); }, *project_id);
  if (!revision || !*revision) return;
  const int64_t r = **revision;
  if (!(result.contains("revision") && json::is_integer(result["revision"]))) result["revision"] = r;
  result["project_revision"] = r;
  if (!result.contains("project_id") || result["project_id"].is_null()) result["project_id"] = *project_id;
}

}  // namespace tovra::mcp::workflow

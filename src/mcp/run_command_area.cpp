#include "mcp/run_command_area.hpp"

#include <nlohmann/json.hpp>

#include "db/ai_jobs.hpp"
#include "mcp/design_first/like_chat.hpp"
#include "mcp/routines.hpp"
#include "mcp/state.hpp"
#include "mcp/workflow_run.hpp"
#include "project_control/record.hpp"

namespace tovra::mcp::run_command {
namespace {

using namespace agent_chat::session;

AppError not_available(const std::string& tool) {
  return AppError::invalid("TOOL_NOT_AVAILABLE: " + tool +
                           " belongs to Tovra's own AI (its chat and native jobs). An external client uses its own "
                           "file tools.");
}

std::optional<std::string> string_arg(const json::Value& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Whether `path` lies under `root`, compared by whole components.
bool under(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

Result<std::string> footage_folder(db::Connection& control, const std::string& project_id) {
  auto project = TRY(project_conn_locked(control, project_id));
  return project.query_row("SELECT footage_folder FROM projects WHERE id=?1",
                           [](db::Statement& s) { return s.text(0); }, project_id);
}

// The run of the chat's open task must be the asked run, and the run the chat's.
Result<Scope> chat_scope(db::Connection& control, const AgentSession& session, const std::string& run_id) {
  auto run = TRY(workflow::run(control, run_id));
  auto chat = run.find("chatId");
  if (chat == run.end() || !chat->is_string() || chat->get<std::string>() != session.chat_id)
    return fail(AppError::invalid("RUN_TASK_SCOPE: that run belongs to another chat."));
  auto current = TRY(control.query_optional(
      "SELECT t.run_id FROM agent_chats ch JOIN agent_tasks t ON t.id=ch.active_task_id\n"
      "             WHERE ch.id=?1 AND t.closed_at_ms IS NULL",
      [](db::Statement& s) { return s.opt_text(0); }, session.chat_id));
  if (!current || *current != run_id)
    return fail(AppError::invalid(
        "RUN_TASK_SCOPE: this tool only works in this chat's current run. Use the run_id start_run gave you in "
        "this task."));
  return run_scope(control, run_id, run);
}

Result<Scope> job_scope(db::Connection& control, const std::vector<fs::path>& granted, const std::string& job_id) {
  auto job = TRY(db::ai::get(control, job_id));
  if (job.state != "running" || db::ai::cancel_requested(control, job_id))
    return fail(AppError::invalid("JOB_ENDED: job " + job_id + " is " + job.state +
                                  " or was asked to stop, so nothing more runs under it."));
  auto record = TRY(project_control::get(control, job.project_id));
  if (record.state != project_control::ControlState::AiOwned || record.owner_id != job_id)
    return fail(AppError::invalid(
        "PROJECT_CONTROL_REVOKED: this job no longer owns the project, so it may not write in its folder."));
  const fs::path folder = TRY(footage_folder(control, job.project_id));
  std::vector<fs::path> roots{folder};
  roots.insert(roots.end(), granted.begin(), granted.end());
  return scope_at(job_id, folder, roots);
}

// A work folder is named after its owner: one plain component.
bool plain_name(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
         id.find('\\') == std::string::npos && id.find('\0') == std::string::npos;
}

}  // namespace

fs::path real(const fs::path& path) {
  std::error_code ec;
  auto resolved = fs::canonical(path, ec);
  return ec ? path : resolved;
}

Scope scope_at(const std::string& id, const fs::path& folder, const std::vector<fs::path>& roots) {
  Scope scope;
  scope.id = id;
  scope.project_dir = real(folder) / "Tovra";
  for (const char* name : {"project.sqlite3", "project.sqlite3-wal", "project.sqlite3-shm", "analysis"})
    scope.protected_paths.push_back(scope.project_dir / name);
  for (const auto& root : roots) scope.roots.push_back(real(root));
  return scope;
}

Result<Scope> run_scope(db::Connection& control, const std::string& run_id, const json::Value& run) {
  auto field = [&](const char* key) { return run.is_object() && run.contains(key) ? run[key] : json::Value(); };
  const auto ended = field("endedAt");
  if (field("status") == "cancelled" || field("cancelRequested") == true || !ended.is_null())
    return fail(AppError::invalid("WORKFLOW_CANCELLED: this run has ended; start a new run before running anything."));
  std::vector<fs::path> roots;
  if (const auto allowed = field("allowedRoots"); allowed.is_array())
    for (const auto& r : allowed)
      if (r.is_string()) roots.emplace_back(r.get<std::string>());
  if (roots.empty())
    return fail(AppError::invalid("this run has no allowed folder; start_run with the folder the user gave."));
  fs::path folder = roots.front();
  if (const auto project_id = field("projectId"); project_id.is_string()) {
    const std::string id = project_id.get<std::string>();
    auto record = TRY(project_control::get(control, id));
    if (record.state != project_control::ControlState::AiOwned || record.owner_id != run_id)
      return fail(AppError::invalid(
          "PROJECT_CONTROL_REVOKED: this run no longer owns the project, so it may not write in its folder. Start "
          "a fresh run and continue."));
    const fs::path footage = TRY(footage_folder(control, id));
    for (const auto& root : roots)
      if (under(footage, root)) {
        folder = footage;
        break;
      }
  }
  return scope_at(run_id, folder, roots);
}

Result<fs::path> prepare_work_dir(const Scope& scope) {
  if (!plain_name(scope.id)) return fail(AppError::invalid("work folder name is not a plain name: " + scope.id));
  std::error_code ec;
  fs::create_directories(scope.project_dir, ec);
  if (ec) return fail(AppError::io(ec, scope.project_dir.string()));
  const fs::path project_dir = real(scope.project_dir);
  const fs::path work = project_dir / "work" / scope.id;
  for (const auto& dir : {work / ".tovra" / "bin", work / ".tovra" / "tmp"}) {
    fs::create_directories(dir, ec);
    if (ec) return fail(AppError::io(ec, dir.string()));
  }
  // A link planted inside the project's folder must not carry the work
  // folder somewhere else.
  const fs::path resolved = real(work);
  if (!under(resolved, project_dir))
    return fail(AppError::invalid("work folder leaves the project's folder: " + resolved.string()));
  return resolved;
}

Result<FileArea> file_area(const McpState& state, const json::Value& args, const Session& session,
                           const std::string& tool) {
  const auto run_id = string_arg(args, "run_id");
  auto need_run = [&]() -> Result<std::string> {
    if (!run_id) return fail(AppError::invalid(missing_arg("run_id")));
    return *run_id;
  };
  Scope scope;
  if (!session) {
    if (!design_first::mcp_like_chat()) return fail(not_available(tool));
    const std::string id = TRY(need_run());
    scope = TRY(state.control->read([&](db::Connection& c) -> Result<Scope> {
      auto run = TRY(workflow::run(c, id));
      if (auto chat = run.find("chatId"); chat != run.end() && !chat->is_null())
        return fail(AppError::invalid(
            "RUN_TASK_SCOPE: that run belongs to Tovra's own chat; use your own run_id (start_run)."));
      return run_scope(c, id, run);
    }));
  } else if (std::holds_alternative<ChatAgent>(session->kind)) {
    const std::string id = TRY(need_run());
    scope = TRY(state.control->read([&](db::Connection& c) { return chat_scope(c, *session, id); }));
  } else if (const auto* job = std::get_if<NativeJob>(&session->kind)) {
    scope = TRY(state.control->read(
        [&](db::Connection& c) { return job_scope(c, session->granted_folders, job->job_id); }));
  } else if (const auto* delegate = std::get_if<DelegateHelper>(&session->kind)) {
    if (!delegate->run_id) return fail(not_available(tool));
    if (!delegate->build && (tool == "edit_file" || tool == "write_file"))
      return fail(AppError::invalid("TOOL_NOT_AVAILABLE: " + tool +
                                    " is for a build helper (delegate with tools=build); a read helper only reads."));
    scope = TRY(state.control->read([&](db::Connection& c) { return chat_scope(c, *session, *delegate->run_id); }));
  } else {
    return fail(not_available(tool));
  }
  const fs::path work = TRY(prepare_work_dir(scope));
  return FileArea{work, real(scope.project_dir), scope.protected_paths};
}

}  // namespace tovra::mcp::run_command

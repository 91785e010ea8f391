#include "mcp/delegate/delegate.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "ids.hpp"

namespace tovra::mcp::delegate {
namespace {

using agent_chat::session::AgentSession;
using agent_chat::session::ChatAgent;
using agent_chat::session::DelegateHelper;

constexpr std::array kRefused = {"get_job",          "handshake",           "get_motion_job",
                                 "get_cut_evidence", "list_motion_jobs",    "check_contact_sheet",
                                 "open_delegate_session", "close_delegate_session"};
// The motion-job tool set: helpers never drive motion jobs.
constexpr std::array kMotionJobTools = {
    "start_motion_job",          "get_motion_job",          "list_motion_jobs",         "cancel_motion_job",
    "revise_motion_job",         "submit_motion_candidate", "inspect_motion_candidate", "critique_motion_candidate",
    "render_motion_candidate",   "publish_motion_candidate", "propose_motion_acceptance", "mark_motion_job_started",
    "mark_motion_job_attention", "record_motion_review_request", "record_motion_review_transport"};
constexpr std::array kDesignTools = {"revise_composition", "design_storyboard_graphics", "deliver_storyboard_graphics"};
constexpr std::array kReadPrefixes = {"get_", "list_", "read_", "inspect_"};
constexpr std::array kReadTools = {"find_shots",   "draft_cut", "analyze_music", "diagnose_environment",
                                   "review_storyboard_edit", "find_files"};
constexpr std::array kBuildTools = {"run_command", "write_file", "edit_file", "preview_composition",
                                    "preview_clip_graphic"};

template <class A>
bool listed(const A& names, std::string_view tool) {
  return std::find(names.begin(), names.end(), tool) != names.end();
}

const char* kNoSession = "TOOL_NOT_AVAILABLE: helpers belong to Tovra's own chat.";

bool is_chat(const std::optional<AgentSession>& s) { return s && std::holds_alternative<ChatAgent>(s->kind); }

}  // namespace

bool allowed(std::string_view tool, bool build) {
  if (listed(kRefused, tool) || tool.starts_with("qa_") || listed(kMotionJobTools, tool) || listed(kDesignTools, tool))
    return false;
  for (const char* prefix : kReadPrefixes)
    if (tool.starts_with(prefix)) return true;
  if (listed(kReadTools, tool)) return true;
  if (listed(kBuildTools, tool)) return build;
  return false;
}

AppError invalid(std::string message) { return AppError::invalid(std::move(message)); }

std::string new_id() {
  std::array<uint8_t, 8> bytes{};
  ids::random_bytes(bytes.data(), bytes.size());
  uint64_t n = 0;
  for (uint8_t b : bytes) n = (n << 8) | b;
  char buf[20];
  std::snprintf(buf, sizeof buf, "dg_%016llx", static_cast<unsigned long long>(n));
  return buf;
}

json::Value child_definitions(const json::Value& chat_toolset, bool build) {
  json::Value out = json::Value::array();
  if (!chat_toolset.is_array()) return out;
  for (const auto& def : chat_toolset) {
    if (!def.is_object()) continue;
    auto name = def.find("name");
    if (name != def.end() && name->is_string() && allowed(name->get<std::string>(), build)) out.push_back(def);
  }
  return out;
}

std::string not_available(std::string_view tool, bool build) {
  return "DELEGATE_TOOL_NOT_AVAILABLE: " + std::string(tool) + ". A helper may only " +
         (build ? "read, inspect and build in the run's work folder (run_command, preview_composition)"
                : "read and inspect") +
         "; storyboard, audio, render, export and every other project change stay with the chat. Put what the chat "
         "should do in your summary.";
}

Result<bool> parent_task_open(db::Connection& conn, const AgentSession& session) {
  const auto* d = std::get_if<DelegateHelper>(&session.kind);
  if (!d) return false;
  return conn.query_row(
      "SELECT EXISTS(SELECT 1 FROM agent_tasks WHERE id=?1 AND chat_id=?2 AND closed_at_ms IS NULL)",
      [](db::Statement& s) { return s.int64(0) != 0; }, d->parent_task_id, session.chat_id);
}

Result<json::Value> open_session(db::ControlDb& control, const json::Value& args,
                                 const std::optional<AgentSession>& session, const json::Value& chat_toolset) {
  if (!session) return fail(invalid(kNoSession));
  if (!is_chat(session)) return fail(invalid("DELEGATE_PARENT_ONLY: only Tovra's chat starts a helper."));
  bool build = false;
  if (args.is_object()) {
    auto tools = args.find("tools");
    if (tools != args.end() && tools->is_string()) {
      const auto& t = tools->get_ref<const std::string&>();
      if (t == "build") build = true;
      else if (t != "read") return fail(invalid("DELEGATE_TOOLS: tools must be read or build, not " + t + "."));
    }
  }
  struct Task {
    std::string id;
    std::optional<std::string> run_id;
  };
  auto task = TRY(control.read([&](db::Connection& c) {
    return c.query_optional(
        "SELECT t.id,t.run_id FROM agent_chats ch JOIN agent_tasks t ON t.id=ch.active_task_id WHERE ch.id=?1 AND "
        "t.closed_at_ms IS NULL",
        [](db::Statement& s) { return Task{s.text(0), s.opt_text(1)}; }, session->chat_id);
  }));
  if (!task) return fail(invalid("DELEGATE_TASK_REQUIRED: this chat has no open task."));
  if (build && !task->run_id)
    return fail(invalid(
        "DELEGATE_RUN_REQUIRED: a build helper works in this task's run folder; call start_run first, or delegate "
        "with tools=read."));
  const std::string id = new_id();
  AgentSession helper = *session;
  helper.kind = DelegateHelper{task->id, id, task->run_id, build};
  const std::string token = agent_chat::session::SessionRegistry::global().mint(helper);
  json::Value reply = json::Value::object();
  reply["delegateId"] = id;
  reply["tools"] = build ? "build" : "read";
  reply["runId"] = task->run_id ? json::Value(*task->run_id) : json::Value(nullptr);
  reply["projectId"] = session->project_id ? json::Value(*session->project_id) : json::Value(nullptr);
  reply["delegation"] = {{"token", token}, {"tools", child_definitions(chat_toolset, build)}};
  return reply;
}

Result<json::Value> close_session(const json::Value& args, const std::optional<AgentSession>& session) {
  if (!session) return fail(invalid(kNoSession));
  if (!is_chat(session)) return fail(invalid("DELEGATE_PARENT_ONLY: only Tovra's chat closes a helper."));
  std::optional<std::string> only;
  if (args.is_object()) {
    auto id = args.find("delegate_id");
    if (id != args.end() && id->is_string()) only = id->get<std::string>();
  }
  const std::string chat = session->chat_id;
  size_t closed = agent_chat::session::SessionRegistry::global().revoke_where([&](const AgentSession& s) {
    const auto* d = std::get_if<DelegateHelper>(&s.kind);
    return d && s.chat_id == chat && (!only || d->delegate_id == *only);
  });
  return json::Value{{"closed", closed}};
}

}  // namespace tovra::mcp::delegate

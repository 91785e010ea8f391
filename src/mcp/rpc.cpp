#include "mcp/rpc.hpp"

#include <utility>
#include <vector>

#include "agent_chat/service.hpp"
#include "agent_chat/store/chat_binding.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "mcp/design_first/like_chat.hpp"
#include "mcp/files/definitions.hpp"
#include "mcp/initialize_text.hpp"
#include "mcp/results.hpp"
#include "mcp/tool_call.hpp"
#include "mcp/workflow_run.hpp"
#include "profile/profile.hpp"
#include "version.hpp"

namespace tovra::mcp {
namespace {

constexpr std::string_view kTarget = "tovra::mcp";
constexpr std::string_view kProtocolVersion = "2025-06-18";
constexpr int64_t kBridgeProtocol = 2;

using agent_chat::session::AgentSession;
namespace session = agent_chat::session;

const json::Value* member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto found = v.find(key);
  return found == v.end() ? nullptr : &*found;
}

bool string_is(const json::Value* v, std::string_view text) {
  return v != nullptr && v->is_string() && v->get_ref<const std::string&>() == text;
}

const json::Value* pointer(const json::Value& v, std::string_view a, std::string_view b) {
  const json::Value* first = member(v, a);
  return first ? member(*first, b) : nullptr;
}

json::Value tool_error_reply(const json::Value& id, std::string_view text) {
  json::Value reply = json::Value::object();
  reply["id"] = id;
  reply["jsonrpc"] = "2.0";
  reply["result"] = error_result(text);
  return reply;
}

json::Value success_reply(const json::Value& id, json::Value result) {
  json::Value reply = json::Value::object();
  reply["id"] = id;
  reply["jsonrpc"] = "2.0";
  reply["result"] = std::move(result);
  return reply;
}

bool reserved_identity(const json::Value& message, const std::optional<std::string>& agent) {
  if (agent && *agent == "tovra") return true;
  if (!string_is(pointer(message, "params", "name"), "start_run")) return false;
  const json::Value* args = pointer(message, "params", "arguments");
  if (args == nullptr) return false;
  return string_is(member(*args, "agent_id"), "tovra") || string_is(member(*args, "approval_policy"), "in_app");
}

// The per-message step: the two gates, then the method.
std::optional<json::Value> one_message(const McpState& state, const json::Value& message, const Caller& caller,
                                       const ToolCaller* tools) {
  const json::Value* id = member(message, "id");
  const bool tools_call = string_is(member(message, "method"), "tools/call");
  if (!caller.session && reserved_identity(message, caller.agent) && tools_call) {
    if (!id) return std::nullopt;
    return tool_error_reply(
        *id,
        "AGENT_ID_RESERVED: \"tovra\" is Tovra's built-in AI and cannot be claimed by an external client. Omit "
        "agent_id or use claude/codex, and use approval_policy manual or delegated.");
  }
  if (caller.agent && (*caller.agent == "claude" || *caller.agent == "codex") && tools_call) {
    const json::Value* name = pointer(message, "params", "name");
    const bool exempt = string_is(name, "handshake") || string_is(name, "get_capabilities");
    if (!exempt) {
      Result<int64_t> paired = fail(AppError::other("no control database"));
      if (state.control) paired = state.control->read([&](db::Connection& c) { return pairing_gate(*caller.agent, c); });
      if (!paired) {
        if (!id) return std::nullopt;
        return jsonrpc_error(*id, -32000, kPairingUnavailable);
      }
      if (*paired == 0) {
        if (!id) return std::nullopt;
        return tool_error_reply(*id, not_connected_text(*caller.agent));
      }
    }
  }
  return dispatch_one(state, message, caller.session, caller.native, tools);
}

// After a successful call of the chat's agent that names a run: binds the chat
// to the run's project. Never changes the reply; errors are logged.
void bind_chat(const McpState& state, const AgentSession& caller, const std::string& run_id) {
  if (!state.control) return;
  std::vector<json::Value> events;
  std::optional<std::pair<std::string, std::optional<std::string>>> moved;
  auto bound = state.control->read([&](db::Connection& c) -> Result<void> {
    if (!TRY(agent_chat::store::tables_present(c, {"agent_chats", "agent_chat_events", "agent_tasks",
                                                   "agent_chat_asks"})))
      return {};
    if (!TRY(agent_chat::store::tables_present(c, {"workflow_runs"}))) return {};
    const json::Value run = TRY(workflow::run(c, run_id));
    const json::Value* project = member(run, "projectId");
    if (project == nullptr || !project->is_string() || !string_is(member(run, "chatId"), caller.chat_id)) return {};
    const std::string project_id = project->get<std::string>();
    if (!TRY(agent_chat::store::run_owns_project(c, project_id, run_id))) return {};
    auto outcome = TRY(agent_chat::store::bind_global_chat(c, caller.chat_id, project_id));
    if (auto* done = std::get_if<agent_chat::store::Bound>(&outcome)) {
      events = std::move(done->events);
      auto roots = TRY(agent_chat::store::roots(c, caller.chat_id));
      // The registry's lock comes after the control database's.
      session::SessionRegistry::global().update_chat(caller.chat_id, roots.project_id, roots.granted_folders);
      if (done->replaced_chat_id) session::SessionRegistry::global().revoke_chat(*done->replaced_chat_id);
      moved.emplace(caller.chat_id, done->replaced_chat_id);
    } else if (auto* global = std::get_if<agent_chat::store::StaysGlobal>(&outcome)) {
      log::info(kTarget, "chat " + caller.chat_id + ": stays global for now, project " + project_id + "'s chat " +
                             global->other_chat_id + " has an open task");
    }
    return {};
  });
  if (!bound) log::error(kTarget, "chat binding: " + bound.error().display());
  // Events go out once the control database is free again.
  for (const auto& event : events)
    if (state.sink) state.sink->emit("agent-chat://event", events::Payload(json::compact(event)));
  if (moved) agent_chat::service::chat_moved(moved->first, moved->second);
}

}  // namespace

json::Value ping_result() {
  json::Value result = json::Value::object();
  result["bridge_protocol"] = kBridgeProtocol;
  result["server_version"] = std::string(kVersion);
  result["tovra_profile"] = profile::profile_name();
  return result;
}

std::string not_connected_text(std::string_view agent) {
  std::string text = "โทฟรายังไม่ได้เชื่อมกับ ";
  text += agent;
  text += " บนเครื่องนี้ (หรือเพิ่งกดรีเซ็ตการตั้งค่า) · ให้ผู้ใช้เปิดโทฟรา → ตั้งค่า → กด \"เชื่อมต่อ\" ที่ ";
  text += agent == "claude" ? "Claude Desktop" : "Codex Desktop";
  text += " แล้ววางข้อความที่ได้ในแชตนี้ จากนั้นค่อยสั่งงานต่อ";
  return text;
}

Result<int64_t> pairing_gate(std::string_view agent, db::Connection& control) {
  return control.query_row("SELECT COUNT(*) FROM desktop_connections WHERE agent=?1 AND connected_at_ms IS NOT NULL",
                           [](db::Statement& s) { return s.int64(0); }, std::string(agent));
}

void strip_private(json::Value& value) {
  if (value.is_array())
    for (auto& element : value) strip_private(element);
  auto params = value.is_object() ? value.find("params") : value.end();
  if (!value.is_object() || params == value.end() || !params->is_object()) return;
  auto args = params->find("arguments");
  if (args == params->end() || !args->is_object()) return;
  // Keys starting with "_" are the system's own (the chat binding, retry and
  // cancel markers): an outside request never sets them.
  for (auto it = args->begin(); it != args->end();) {
    if (!it.key().empty() && it.key()[0] == '_')
      it = args->erase(it);
    else
      ++it;
  }
}

std::optional<json::Value> dispatch_one(const McpState& state, const json::Value& message,
                                        const std::optional<AgentSession>& session, bool native,
                                        const ToolCaller* tools) {
  const json::Value* id_member = member(message, "id");
  if (id_member == nullptr) return std::nullopt;
  const json::Value id = *id_member;
  const json::Value* method_member = member(message, "method");
  const std::string method =
      method_member != nullptr && method_member->is_string() ? method_member->get<std::string>() : std::string();
  const json::Value* params_member = member(message, "params");
  const json::Value params = params_member ? *params_member : json::Value(nullptr);

  if (method == "ping") return success_reply(id, ping_result());
  if (method == "initialize") {
    json::Value result = json::Value::object();
    result["protocolVersion"] = kProtocolVersion;
    result["capabilities"] = json::Value{{"tools", json::Value::object()}};
    result["serverInfo"] = json::Value{{"name", "tovra"}, {"version", state.version}};
    result["instructions"] = std::string(initialize_text());
    return success_reply(id, std::move(result));
  }
  if (method == "tools/list") {
    json::Value tools;
    if (native) {
      tools = tool_definitions();
    } else if (!session) {
      tools = external_tool_definitions();
      if (design_first::mcp_like_chat())
        for (auto& definition : files::definitions()) tools.push_back(std::move(definition));
    } else {
      tools = session_tool_definitions(*session);
    }
    return success_reply(id, json::Value{{"tools", std::move(tools)}});
  }
  if (method == "tools/call") {
    ToolOutcome outcome = tools && *tools ? (*tools)(state, params, session) : call_tool_mapped(state, params, session);
    if (auto* failure = std::get_if<JsonRpcFailure>(&outcome)) return jsonrpc_error(id, failure->code, failure->message);
    json::Value& result = std::get<json::Value>(outcome);
    const json::Value* is_error = member(result, "isError");
    const bool failed = is_error != nullptr && is_error->is_boolean() && is_error->get<bool>();
    const json::Value* run_id = pointer(params, "arguments", "run_id");
    if (!failed && session && std::holds_alternative<session::ChatAgent>(session->kind) && run_id != nullptr &&
        run_id->is_string())
      bind_chat(state, *session, run_id->get<std::string>());
    return success_reply(id, std::move(result));
  }
  return jsonrpc_error(id, -32601, "method not found: " + method);
}

RpcAnswer dispatch_request(const McpState& state, const json::Value& body, const Caller& caller,
                           const ToolCaller* tools) {
  if (body.is_array()) {
    json::Value replies = json::Value::array();
    for (const auto& message : body)
      if (auto reply = one_message(state, message, caller, tools)) replies.push_back(std::move(*reply));
    if (replies.empty()) return {202, {}};
    return {200, json::compact(replies)};
  }
  auto reply = one_message(state, body, caller, tools);
  if (!reply) return {202, {}};
  return {200, json::compact(*reply)};
}

}  // namespace tovra::mcp

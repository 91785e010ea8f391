// Delegate helpers: second agents that the in-app chat starts for part of its
// task. They may read and inspect, and with the build permission work in the
// task's run folder; every project change stays with the chat.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent_chat/session.hpp"
#include "db/control_db.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::mcp::delegate {

// Whether a helper may call the tool (exact, case-sensitive names).
bool allowed(std::string_view tool, bool build);
// The invalid-argument error that carries a refusal of the helper rules.
AppError invalid(std::string message);
// "dg_" and 16 lower-case hexadecimal digits from the system's random source.
std::string new_id();
// The definitions of `chat_toolset` that a helper with this permission may
// use, as copies, in order; empty when the toolset is not a list.
json::Value child_definitions(const json::Value& chat_toolset, bool build);
// The refusal of a tool the helper may not call.
std::string not_available(std::string_view tool, bool build);

inline constexpr const char* kParentTaskClosed =
    "DELEGATE_PARENT_TASK_CLOSED: the chat task that started this helper has ended. Stop and report what you have.";

// Whether the helper's parent task is still open in its chat (control-database
// connection held by the caller).
Result<bool> parent_task_open(db::Connection& conn, const agent_chat::session::AgentSession& session);

// `open_delegate_session`: mints the helper's session and answers what to
// hand over; `chat_toolset` is the in-app chat's toolset.
Result<json::Value> open_session(db::ControlDb& control, const json::Value& args,
                                 const std::optional<agent_chat::session::AgentSession>& session,
                                 const json::Value& chat_toolset);
// `close_delegate_session`: revokes one helper of the chat, or all of them.
Result<json::Value> close_session(const json::Value& args,
                                  const std::optional<agent_chat::session::AgentSession>& session);

}  // namespace tovra::mcp::delegate

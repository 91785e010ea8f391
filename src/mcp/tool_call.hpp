// The seam between the MCP endpoint and the tools: the endpoint's
// `tools/list` and `tools/call` ask here for definitions and outcomes; the
// tool-call chain, the dispatcher and the toolsets answer behind it, from the
// tool registry installed at start-up.
#pragma once

#include <optional>

#include "agent_chat/session.hpp"
#include "json/value.hpp"
#include "mcp/state.hpp"
#include "mcp/tool_registry.hpp"

namespace tovra::mcp {

// One "tools/call": `params` holds `name` and `arguments`; `session` is absent
// for callers authorised with the MCP token.
ToolOutcome call_tool_mapped(const McpState& state, const json::Value& params,
                             const std::optional<agent_chat::session::AgentSession>& session);

// The toolsets, as JSON arrays of tool definitions.
json::Value tool_definitions();
json::Value chat_tool_definitions();
json::Value external_tool_definitions();
json::Value session_tool_definitions(const agent_chat::session::AgentSession& session);

}  // namespace tovra::mcp

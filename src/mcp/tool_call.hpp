// The seam between the MCP endpoint and the tools: the endpoint's
// `tools/list` and `tools/call` ask here for definitions and outcomes; the
// tool-call chain, the dispatcher and the toolsets answer behind it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "agent_chat/session.hpp"
#include "json/value.hpp"
#include "mcp/state.hpp"

namespace tovra::mcp {

// A JSON-RPC error produced by the tool-call chain (for example -32602 for an
// unknown tool).
struct JsonRpcFailure {
  int64_t code = 0;
  std::string message;
};

// A finished tool result object (`content`, `isError`, optional
// `structuredContent`) or a JSON-RPC failure.
using ToolOutcome = std::variant<json::Value, JsonRpcFailure>;

// One "tools/call": `params` holds `name` and `arguments`; `session` is absent
// for callers authorised with the MCP token.
ToolOutcome call_tool_mapped(const McpState& state, const json::Value& params,
                             const std::optional<agent_chat::session::AgentSession>& session);

// The toolsets, as JSON arrays of tool definitions.
json::Value tool_definitions();
json::Value external_tool_definitions();
json::Value session_tool_definitions(const agent_chat::session::AgentSession& session);

}  // namespace tovra::mcp

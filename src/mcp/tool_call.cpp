#include "mcp/tool_call.hpp"

#include "mcp/tool_chain.hpp"
#include "mcp/toolsets.hpp"

namespace tovra::mcp {

ToolOutcome call_tool_mapped(const McpState& state, const json::Value& params,
                             const std::optional<agent_chat::session::AgentSession>& session) {
  const auto registry = dispatch::installed();
  return chain::call(*registry, state, params, session, chain::Options{});
}

json::Value tool_definitions() { return toolsets::ordinary(*dispatch::installed()); }
json::Value chat_tool_definitions() { return toolsets::chat(*dispatch::installed()); }
json::Value external_tool_definitions() { return toolsets::external(*dispatch::installed()); }
json::Value session_tool_definitions(const agent_chat::session::AgentSession& session) {
  return toolsets::for_session(*dispatch::installed(), session);
}

}  // namespace tovra::mcp

// Stand-in until the dispatcher and toolsets exist: no tool is known.
#include "mcp/tool_call.hpp"

namespace tovra::mcp {

ToolOutcome call_tool_mapped(const McpState&, const json::Value& params,
                             const std::optional<agent_chat::session::AgentSession>&) {
  std::string name;
  if (params.is_object()) {
    const auto found = params.find("name");
    if (found != params.end() && found->is_string()) name = found->get<std::string>();
  }
  return JsonRpcFailure{.code = -32602, .message = "unknown tool: " + name};
}

json::Value tool_definitions() { return json::Value::array(); }
json::Value external_tool_definitions() { return json::Value::array(); }
json::Value session_tool_definitions(const agent_chat::session::AgentSession&) {
  return json::Value::array();
}

}  // namespace tovra::mcp

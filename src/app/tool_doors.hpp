// The one list of the MCP tools: each tool module adds its definitions and
// dispatch rows to the registry here.
#pragma once

#include "mcp/tool_registry.hpp"

namespace tovra::app {

void register_mcp_tools(mcp::dispatch::Registry& registry);
// Builds the registry and installs it for the process (every mode: the stdio
// bridge lists the same tools without a running application).
void install_mcp_tools();

}  // namespace tovra::app

#pragma once

#include "mcp/tool_registry.hpp"

namespace tovra::mcp::project_tools {

// handshake, list_projects, get_project and get_tovra_runtime.
void register_tools(dispatch::Registry& registry);

}  // namespace tovra::mcp::project_tools

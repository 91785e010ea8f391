#pragma once

#include "mcp/tool_registry.hpp"

namespace tovra::mcp::workflow {

// The workflow tools that have bodies so far, routed as one dispatcher row.
void register_tools(dispatch::Registry& registry);

}  // namespace tovra::mcp::workflow

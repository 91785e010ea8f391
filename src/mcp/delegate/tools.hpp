#pragma once

#include "mcp/tool_registry.hpp"

namespace tovra::mcp::delegate {

// open_delegate_session and close_delegate_session (no definitions: the chat's
// agent calls them by name).
void register_tools(dispatch::Registry& registry);

}  // namespace tovra::mcp::delegate

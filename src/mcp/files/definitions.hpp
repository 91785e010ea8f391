// The definitions of the agent file tools, which outside clients get at the
// end of their toolset when TOVRA_MCP_LIKE_CHAT is on. The file tools are not
// built yet: the list is empty until they are.
#pragma once

#include "json/value.hpp"

namespace tovra::mcp::files {

json::Value definitions();

}  // namespace tovra::mcp::files

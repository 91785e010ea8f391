#include "mcp/comp_refs/comp_refs.hpp"

namespace tovra::mcp::comp_refs {

Settled settle(const McpState&, json::Value&) { return {}; }

}  // namespace tovra::mcp::comp_refs

#include "mcp/scene_refs/scene_refs.hpp"

namespace tovra::mcp::scene_refs {

Settled settle(const McpState&, const std::string&, json::Value&) { return {}; }

}  // namespace tovra::mcp::scene_refs

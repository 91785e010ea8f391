#include "mcp/graphics/graphics.hpp"

namespace tovra::mcp::graphics {

std::vector<std::string> design_ids() { return {}; }

void scope_args(const Session&, const std::string&, json::Value&) {}

}  // namespace tovra::mcp::graphics

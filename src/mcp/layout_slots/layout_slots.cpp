#include "mcp/layout_slots/layout_slots.hpp"

namespace tovra::mcp::layout_slots {

void note(const McpState&, const std::string&, const json::Value&, json::Value&) {}

}  // namespace tovra::mcp::layout_slots

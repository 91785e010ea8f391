// A note when required template slots of the clip's layouts are still empty.
// No layout has slots yet.
#pragma once

#include <string>

#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::layout_slots {

void note(const McpState& state, const std::string& tool, const json::Value& args, json::Value& reply);

}  // namespace tovra::mcp::layout_slots

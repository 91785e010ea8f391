// The automatic frame check of an import, attached to the reply that reports
// the import done. Imports make no frame check yet.
#pragma once

#include <string>

#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::check_frames {

void attach_import_picture(const McpState& state, const std::string& tool, json::Value& reply);

}  // namespace tovra::mcp::check_frames

// The arguments every later stage of a push uses: aliases and footage names of
// the push tools resolved. No push tool is offered yet, so the arguments pass
// unchanged.
#pragma once

#include <string>

#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::push {

json::Value normalize_args(const McpState& state, const std::string& tool, json::Value args);

}  // namespace tovra::mcp::push

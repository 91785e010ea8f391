// What a run last saw of its project (revision and content fingerprints), so
// a later stale revision whose content is unchanged can be taken as current.
// Nothing is remembered yet.
#pragma once

#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::rebase {

void remember(const McpState& state, const json::Value& args);

}  // namespace tovra::mcp::rebase

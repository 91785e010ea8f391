// Proof pictures and facts attached to a tool's value. None are taken yet.
#pragma once

#include <optional>
#include <string>

#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::proof {

// A snapshot taken before the tool runs, or nothing.
std::optional<json::Value> before(const McpState& state, const std::string& tool, const json::Value& args);
// Attaches proof facts to the tool's value.
void after(const McpState& state, const std::string& tool, const json::Value& args,
           const std::optional<json::Value>& snapshot, json::Value& value);

}  // namespace tovra::mcp::proof

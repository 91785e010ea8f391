// Shortened composition references (`composition_path`, `composition_sha256`)
// settled to the project's stored composition snapshots. Nothing is stored
// yet, so nothing is settled.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::comp_refs {

struct Settled {
  std::vector<std::string> notes;
  std::optional<std::string> refusal;
};

Settled settle(const McpState& state, json::Value& args);

}  // namespace tovra::mcp::comp_refs

// Scene references an agent sends (scene numbers, ids from before a push)
// settled into the clip's current scene ids. Nothing is rewritten yet.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace tovra::mcp {
struct McpState;
}

namespace tovra::mcp::scene_refs {

struct Settled {
  std::vector<std::string> notes;    // one per rewrite
  std::optional<std::string> refusal;  // "SCENE_NOT_FOUND: …" when a reference matches no scene
};

Settled settle(const McpState& state, const std::string& tool, json::Value& args);

}  // namespace tovra::mcp::scene_refs

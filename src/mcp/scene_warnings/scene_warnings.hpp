// Scene warnings that repeat across the scenes of a reply, merged into one
// line each. Nothing is merged yet.
#pragma once

#include <string>
#include <vector>

#include "json/value.hpp"

namespace tovra::mcp::scene_warnings {

// Merges the repeated strings of every `warnings` and `problems` list inside
// the value; true when anything changed.
bool walk(json::Value& value);

// The same for a run of bullet lines given without their "- ": appends the
// lines (with their "- ") that take the run's place.
void collapse_text(const std::vector<std::string>& run, std::vector<std::string>& out);

}  // namespace tovra::mcp::scene_warnings

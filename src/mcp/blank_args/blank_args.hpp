// The argument repair of a tool call: empty optional values removed and JSON
// text decoded along the tool's input schema. It changes nothing yet.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace tovra::mcp::blank_args {

struct Normalized {
  json::Value params;
  std::vector<std::string> removed;  // names of the removed members
  std::vector<std::string> notes;    // for the agent, reported under "kept"
};

// Nothing when the arguments need no change.
std::optional<Normalized> normalize_params(const json::Value& params);

}  // namespace tovra::mcp::blank_args

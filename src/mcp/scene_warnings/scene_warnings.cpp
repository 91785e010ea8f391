#include "mcp/scene_warnings/scene_warnings.hpp"

namespace tovra::mcp::scene_warnings {

bool walk(json::Value&) { return false; }

void collapse_text(const std::vector<std::string>& run, std::vector<std::string>& out) {
  for (const auto& line : run) out.push_back("- " + line);
}

}  // namespace tovra::mcp::scene_warnings

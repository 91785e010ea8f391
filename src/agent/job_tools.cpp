#include "agent/job_tools.hpp"

namespace tovra::agent {

std::optional<std::vector<std::string>> job_tools(std::string_view) { return std::nullopt; }

}  // namespace tovra::agent

#include "mcp/workflow/environment_failure.hpp"

namespace tovra::mcp::workflow {

bool environment_failure(std::string_view) { return false; }

}  // namespace tovra::mcp::workflow

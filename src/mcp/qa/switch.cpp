#include "mcp/qa/switch.hpp"

#include "env.hpp"

namespace tovra::mcp::qa {

bool enabled_from_env() { return env::switch_on("TOVRA_QA"); }

}  // namespace tovra::mcp::qa

#include "mcp/qa.hpp"

#include "env.hpp"

namespace tovra::mcp::qa {
bool enabled_from_env() { return env::switch_on("TOVRA_QA"); }
OnceValue<bool> TOOLS_ON;
}  // namespace tovra::mcp::qa

namespace tovra::mcp {
OnceValue<std::filesystem::path> ACTIVITY_DIR;
}

namespace tovra::agent_chat::ok_card {
bool auto_approve_from_env() { return env::switch_on("TOVRA_QA_AUTO_APPROVE"); }
OnceValue<bool> AUTO_APPROVE;
}  // namespace tovra::agent_chat::ok_card

#include "mcp/background.hpp"

namespace tovra::mcp::run_command::bg {
// Agents cannot start background commands in this build, so none is running.
void stop_all() {}
}  // namespace tovra::mcp::run_command::bg

namespace tovra::mcp::qa_chat {
// Chat test runs are not built yet; there is no observer to keep events for.
void observe(std::string_view, const events::Payload&) {}
}  // namespace tovra::mcp::qa_chat

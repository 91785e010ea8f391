// Background commands that agents start, and the events test runs observe.
#pragma once

#include <string_view>

#include "events.hpp"

namespace tovra::mcp::run_command::bg {
// Stops every background command, waiting at most 5 seconds in all.
void stop_all();
}  // namespace tovra::mcp::run_command::bg

namespace tovra::mcp::qa_chat {
// Keeps recent events for test observers of the chat.
void observe(std::string_view name, const events::Payload& payload);
}  // namespace tovra::mcp::qa_chat

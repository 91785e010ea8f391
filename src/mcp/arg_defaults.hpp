// The compact evidence form for get_asset_evidence calls of the application's
// own agents that left the choice open. Applied to the raw message (or batch)
// before it is dispatched; keys already present keep their values.
#pragma once

#include "json/value.hpp"

namespace tovra::mcp {

// transcript_format "compact" and include_phrases true (chat agent, delegate helper).
void default_chat_args(json::Value& message);
// transcript_format "compact" (native jobs).
void default_native_job_args(json::Value& message);

}  // namespace tovra::mcp

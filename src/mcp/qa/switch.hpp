// Whether the test mode (TOVRA_QA) is on. Read on every call: the parts that
// ask (the key slots' store, the test tools) decide at their own moment.
#pragma once

namespace tovra::mcp::qa {

// TOVRA_QA trimmed is "1", "yes" or "true".
bool enabled_from_env();

}  // namespace tovra::mcp::qa

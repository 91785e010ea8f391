// Whether a failed step's text points at the computer's environment (a missing
// program, a full disk) rather than at the call. Nothing is judged so yet.
#pragma once

#include <string_view>

namespace tovra::mcp::workflow {

bool environment_failure(std::string_view failure_text);

}  // namespace tovra::mcp::workflow

// The one masking function for free text that leaves the machine or reaches an
// agent: known secret values, then anything shaped like a credential (a known
// prefix followed by a long enough run of key characters).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovra::mcp::bug_report {

// Known secrets of 8 characters or more are masked wherever they occur; then
// the form rules mask the key run after each known prefix. Never fails.
std::string redact(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace tovra::mcp::bug_report

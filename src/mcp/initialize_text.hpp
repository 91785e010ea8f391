// The instructions every client gets from "initialize": the core rules an
// agent must know before its first call. The stdio bridge answers with the
// same text.
#pragma once

#include <string_view>

namespace tovra::mcp {

std::string_view initialize_text();

// The paragraph on handing a page to the user, which the full agent rules
// hold as one of their sections.
std::string_view show_in_app_rule();

}  // namespace tovra::mcp

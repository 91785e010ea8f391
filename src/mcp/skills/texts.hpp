// The agent texts that ship inside the program. Each lives as a plain text
// file beside this header (text/) and is turned into a string at build time,
// so the prose can be edited and reviewed as prose.
#pragma once

#include <string_view>

namespace tovra::mcp::skills::texts {

// The full rules with two stand-ins, "{{show_in_app}}" and "{{verbatim}}",
// for the two sentences that are stored once and used elsewhere as well.
extern const std::string_view rules;
// The in-app chat's own version of the editable-motion section.
extern const std::string_view editable_motion_in_app;
// The notes, by tier, on which library files to read; "best" is the one given
// to outside clients.
extern const std::string_view tier_notes;

}  // namespace tovra::mcp::skills::texts

// Telling a refusal (a failure reported as a coded message, never offered for
// recovery) from any other failure.
#pragma once

#include <string_view>

namespace tovra::recovery {

// An upper-case code of at least 3 characters holding a "_", then " ·" or ":",
// after an optional "invalid: " prefix.
bool is_refusal(std::string_view message);
// One of the four refusal texts written before refusals carried codes.
bool is_uncoded_legacy_refusal(std::string_view message);

}  // namespace tovra::recovery

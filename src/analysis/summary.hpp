// The scan summary signature: the complete evidence of a project's ready files
// and a job's context condensed into one canonical text, and the marker
// `summarized.json` that remembers for which signature a summary was made.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"

namespace tovra::analysis {

// Compact JSON, keys in byte order; empty when some ready file has no complete
// evidence or there is none. Never fails, writes nothing.
std::string signature(const std::filesystem::path& project, std::string_view context);
// Stores the signature in `summarized.json`; "Cannot cache incomplete source
// evidence" when it is empty.
Result<void> mark_summarized(const std::filesystem::path& project, std::string_view context);
// True exactly when `summarized.json` holds the current signature, byte for byte.
bool summaries_cached(const std::filesystem::path& project, std::string_view context);

}  // namespace tovra::analysis

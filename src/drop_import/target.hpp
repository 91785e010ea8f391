// Where a dropped file goes in a folder, or that it is already there.
#pragma once

#include <filesystem>
#include <optional>

#include "error.hpp"

namespace tovra::drop_import {

// folder/<name>, else folder/<stem> (2)<ext>, (3), ...: the first free
// candidate, or nothing when a candidate before it holds the same file (same
// size and fingerprint, confirmed byte for byte). Fails only when no free
// name turns up within the bound.
Result<std::optional<std::filesystem::path>> target_for(const std::filesystem::path& folder,
                                                        const std::filesystem::path& source);

}  // namespace tovra::drop_import

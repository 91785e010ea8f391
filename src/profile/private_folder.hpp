// The application's own folders are the owner's alone (0700): they hold the
// control database, keys and logs. A folder made by an older version, or by
// hand with the usual umask, is narrowed when the application starts.
#pragma once

#include <filesystem>

#include "error.hpp"

namespace tovra::profile {

enum class FolderChange { None, Created, Narrowed };

// Creates `folder` (and any missing parents) 0700, or narrows an existing
// folder that others may read, write or enter to 0700.
Result<FolderChange> make_private(const std::filesystem::path& folder);

// Narrows `folder` when it exists; creates nothing.
Result<FolderChange> narrow_if_present(const std::filesystem::path& folder);

}  // namespace tovra::profile

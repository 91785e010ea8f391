// Sweeping a folder of the leftovers that stopped runs leave behind (partial
// copies, half-written encodes): only regular files whose names say they are
// ours, and only once they are older than a run could still be.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace tovra::folder {

// Removes each regular file directly in `folder` (links are never followed or
// removed) whose name `is_leftover` accepts and whose modification time lies
// more than `max_age` in the past; a time in the future keeps the file.
// Best effort: an unreadable folder or entry is skipped, never reported.
void remove_stale_files(const std::filesystem::path& folder,
                        const std::function<bool(const std::string& name)>& is_leftover,
                        std::chrono::seconds max_age);

}  // namespace tovra::folder

// Moving a folder to the user's freedesktop Trash (recoverable from the file
// manager), through GIO.
#pragma once

#include <filesystem>
#include <string>

#include "error.hpp"

namespace tovra::commands {

// Fails with GIO's own reason text.
std::expected<void, std::string> move_to_trash(const std::filesystem::path& path);

}  // namespace tovra::commands

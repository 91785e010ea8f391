// Which registered project owns a file: the project whose footage folder holds
// it, the deepest folder winning, so a project nested inside another's
// footage folder owns its own files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ai_provider/install.hpp"

namespace tovra::ai_provider {

// Takes the control database lock itself: the caller must not hold it.
std::optional<std::string> project_for_path(const Installed* inst, const std::filesystem::path& path);

}  // namespace tovra::ai_provider

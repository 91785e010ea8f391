// The per-user folders besides the data folder (configuration, cache, logs)
// and the resource folder of files shipped beside the program. Every folder
// is the application's own; none is a shared /tmp name.
#pragma once

#include <filesystem>
#include <optional>

namespace tovra::profile {

// $XDG_CONFIG_HOME (absolute) or ~/.config, then the bundle identifier.
std::optional<std::filesystem::path> config_dir();
// $XDG_CACHE_HOME (absolute) or ~/.cache, then the bundle identifier.
std::optional<std::filesystem::path> cache_dir();
// $XDG_STATE_HOME (absolute) or ~/.local/state, then the bundle identifier and "logs".
std::optional<std::filesystem::path> log_dir();

// TOVRA_RESOURCE_DIR; else "resources" beside the executable; else the source
// tree's "resources" for a program run from its build folder; else
// /usr/share/tovra when installed there.
std::optional<std::filesystem::path> resource_dir();

}  // namespace tovra::profile

// The private video runtime in the resource folder: a Node executable, the
// renderer's launcher script and the browser, described by "manifest.json".
// Reports readiness to agents, copies GSAP and Three.js into work folders and
// sets the renderer's environment on child commands.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "process/command.hpp"

namespace tovra::video_runtime {

namespace fs = std::filesystem;

inline constexpr const char* kThreeVersion = "0.181.2";

struct Engine {
  std::string program;
  std::vector<std::string> argv_prefix;
};

// Stores the runtime folder and the renderer's extract cache folder once.
void init(const fs::path& runtime_root, const std::optional<fs::path>& extract_cache_dir);
std::optional<fs::path> root();
std::optional<fs::path> extract_cache_dir();

std::optional<fs::path> node_path();
// The Node executable inside the runtime folder `runtime_root`.
fs::path node_path_at(const fs::path& runtime_root);
Engine engine_at(const fs::path& runtime_root);
std::optional<Engine> engine();

nlohmann::json status_at(const fs::path& runtime_root);
nlohmann::json status();
void gsap_into(nlohmann::json& status, const fs::path& work_folder);

void configure_command_with_cache_dir(process::Command& command, const std::optional<fs::path>& cache_dir);
void configure_command(process::Command& command);

// The per-user cache folder ($XDG_CACHE_HOME or ~/.cache, then "app.tovra.desktop"),
// or nullopt when neither is known. Shared /tmp names are never used.
std::optional<fs::path> user_cache_dir();

// Writes "three.module.min.js" then "three.core.min.js" of version 0.181.2
// into `folder` (created as needed), leaving files that already match alone.
// The bytes come from the runtime's npm copy of three@0.181.2.
Result<void> write_three(const fs::path& folder);

}  // namespace tovra::video_runtime

// The private video runtime in the resource folder: a Node executable, the
// renderer's launcher script and the browser, described by "manifest.json".
// Reports readiness to agents, copies GSAP and Three.js into work folders and
// sets the renderer's environment on child commands.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error.hpp"
#include "process/command.hpp"

namespace tovra::video_runtime {

namespace fs = std::filesystem;

inline constexpr const char* kThreeVersion = "0.181.2";

struct Engine {
  std::string program;
  std::vector<std::string> argv_prefix;
};

// The runtime folder and the renderer's extract cache folder, as start-up
// found them (its context); passed to each call, never kept process-wide.
struct Folders {
  fs::path root;
  std::optional<fs::path> extract_cache_dir;
};

// The Node executable inside the runtime folder `runtime_root`.
fs::path node_path_at(const fs::path& runtime_root);
Engine engine_at(const fs::path& runtime_root);

// The status of the runtime in `runtime_root`; its "node" entry is the Node
// executable under `node_root` (empty text without one).
nlohmann::json status_at(const fs::path& runtime_root, const std::optional<fs::path>& node_root = std::nullopt);
// The status of the runtime in `folders`, with Three.js copied into the cache beside the extract cache.
nlohmann::json status(const Folders& folders);
void gsap_into(nlohmann::json& status, const fs::path& work_folder, const fs::path& runtime_root);

void configure_command_with_cache_dir(process::Command& command, const std::optional<fs::path>& cache_dir);
void configure_command(process::Command& command, const Folders& folders);

// The per-user cache folder ($XDG_CACHE_HOME or ~/.cache, then "app.tovra.desktop"),
// or nullopt when neither is known. Shared /tmp names are never used.
std::optional<fs::path> user_cache_dir();

// Writes "three.module.min.js" then "three.core.min.js" of version 0.181.2
// into `folder` (created as needed), leaving files that already match alone.
// The bytes come from the runtime's npm copy of three@0.181.2 in `runtime_root`.
Result<void> write_three(const fs::path& runtime_root, const fs::path& folder);

}  // namespace tovra::video_runtime

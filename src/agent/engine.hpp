// The AI job engine. Running AI jobs is not built yet: the engine exists so
// start-up and the worker can hold it; a pass leaves queued jobs queued.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/control_db.hpp"
#include "error.hpp"
#include "events.hpp"
#include "version.hpp"

namespace tovra::agent {

// Finds the programs of outside agents ("claude", "codex") on this machine.
class PathResolver {
 public:
  std::optional<std::filesystem::path> program(const std::string& agent) const;
};

namespace tovra_runtime {
// The built-in agent: the private Node program and the agent script.
struct TovraRuntime {
  std::filesystem::path node;
  std::filesystem::path script;
  std::string version = std::string(kVersion);
  int timeout_secs = 600;
};
}  // namespace tovra_runtime

class AgentEngine {
 public:
  AgentEngine(db::SharedControl control, events::SharedSink sink, std::filesystem::path data_dir, PathResolver resolver)
      : control_(std::move(control)), sink_(std::move(sink)), data_dir_(std::move(data_dir)), resolver_(resolver) {}

  void with_tovra(tovra_runtime::TovraRuntime runtime) { builtin_ = std::move(runtime); }
  bool has_builtin() const { return builtin_.has_value(); }
  Result<void> pump();

 private:
  db::SharedControl control_;
  events::SharedSink sink_;
  std::filesystem::path data_dir_;
  PathResolver resolver_;
  std::optional<tovra_runtime::TovraRuntime> builtin_;
};

namespace registration {
// Rewrites the app's MCP entry in outside agents' configuration where the app
// wrote it before; returns the agents rewritten.
std::vector<std::string> refresh_owned();
}  // namespace registration

namespace models {
// Refreshes the recommended model list from the service; nothing when it cannot.
std::optional<nlohmann::json> refresh_from_server(const std::string& base_url, const std::filesystem::path& data_dir);
}  // namespace models

}  // namespace tovra::agent

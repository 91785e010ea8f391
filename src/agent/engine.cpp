#include "agent/engine.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "env.hpp"
#include "log.hpp"

namespace tovra::agent {

std::optional<std::filesystem::path> PathResolver::program(const std::string& agent) const {
  auto path = env::get("PATH");
  if (!path || agent.empty() || agent.find('/') != std::string::npos) return std::nullopt;
  size_t start = 0;
  while (start <= path->size()) {
    size_t end = path->find(':', start);
    if (end == std::string::npos) end = path->size();
    std::filesystem::path dir = path->substr(start, end - start);
    if (!dir.empty()) {
      auto candidate = dir / agent;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

Result<void> AgentEngine::pump() {
  log::warn_once("tovra::agent", "running AI jobs is not available yet; queued AI jobs stay queued");
  return {};
}

namespace registration {
std::vector<std::string> refresh_owned() {
  // The app does not register itself with outside agents yet, so there is no
  // entry of its own to bring up to date.
  return {};
}
}  // namespace registration

namespace models {
std::optional<nlohmann::json> refresh_from_server(const std::string&, const std::filesystem::path&) {
  log::info("tovra::agent::models", "model list not refreshed (the model service is not available yet)");
  return std::nullopt;
}
}  // namespace models

}  // namespace tovra::agent

// The shared state of the MCP server: what every request and every tool call
// needs. One value is built at start-up; each request and each task it starts
// gets its own copy (the handles are shared, the short texts copied).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "db/control_db.hpp"
#include "error.hpp"
#include "events.hpp"
#include "version.hpp"

namespace tovra::project_control {
struct PrepareHost;
}

namespace tovra::mcp {

// What tools reach of the running desktop application.
struct AppHandle {
  // The application's resources (the skill library lives there).
  std::filesystem::path resource_dir;
  // The application data folder (the control database's folder).
  std::filesystem::path data_dir;
  // The handshake that asks the user interface to save its drafts before an
  // AI takes a project; absent where no user interface runs (tests).
  std::shared_ptr<const project_control::PrepareHost> prepare;
  // Wakes the render queue worker (after a job's cancel); empty where none runs.
  std::function<void()> wake_queue{};
};

struct McpState {
  // The one control-database connection of the process, behind its lock.
  db::SharedControl control;
  // The MCP token read or created at start-up; authorisation uses it only
  // when the stored token reads as NULL.
  std::string token;
  std::string version = std::string(kVersion);
  // Events to the user interface.
  events::SharedSink sink;
  // The running application; the start-up always fills it.
  std::shared_ptr<const AppHandle> app;
};

namespace workflow {
// Recovers workflow runs and operations cut short by the last shutdown.
Result<void> recover(const McpState& state);
}  // namespace workflow

}  // namespace tovra::mcp

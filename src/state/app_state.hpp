// The shared application state that IPC commands, tools and background work
// reach: the control database, the open project, the data folder, the worker
// wake-ups, the MCP listening flag, the event sink and the own thread pool.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app_context.hpp"
#include "commands/open_project.hpp"
#include "db/control_db.hpp"
#include "events.hpp"
#include "state/task_pool.hpp"
#include "state/wake.hpp"

namespace tovra::state {

// The project open in the interface; at most one, replaced as a whole.
using ProjectHandle = commands::ProjectHandle;
using ProjectSlot = commands::ProjectSlot;

struct AppState {
  db::SharedControl control_db;
  std::shared_ptr<ProjectSlot> project = std::make_shared<ProjectSlot>();
  std::filesystem::path data_dir;
  AppContext context;
  SharedWake queue_wake = std::make_shared<WakeNotifier>();
  SharedWake agent_wake = std::make_shared<WakeNotifier>();
  std::shared_ptr<std::atomic<bool>> mcp_listening = std::make_shared<std::atomic<bool>>(false);
  events::SharedSink sink;
  std::shared_ptr<TaskPool> runtime;

  // Emits "project://changed" with {projectId, revision}.
  void notify_project_changed(const std::string& project_id, int64_t revision) const;
};

}  // namespace tovra::state

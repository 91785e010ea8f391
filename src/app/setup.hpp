// The set-up sequence of the desktop application: runs once on the main
// thread when the shell is ready, in a fixed order, and publishes the shared
// application state last so nothing can reach it half-built.
#pragma once

#include <atomic>
#include <memory>

#include "agent/engine.hpp"
#include "agent_chat/service.hpp"
#include "app_update/updater.hpp"
#include "error.hpp"
#include "mcp/server.hpp"
#include "queue/engine.hpp"
#include "queue/worker.hpp"
#include "shell/run.hpp"
#include "state/app_state.hpp"
#include "background_worker.hpp"

namespace tovra::app {

// What the set-up creates and the rest of the application's life uses.
struct Services {
  std::shared_ptr<state::AppState> state;
  std::shared_ptr<app_update::Updater> updater;
  std::shared_ptr<agent::AgentEngine> agent_engine;
  std::shared_ptr<agent_chat::service::ChatService> chat;
  std::shared_ptr<mcp::McpServer> mcp_server;
  // The shell as MCP tools see it (whether a page listens); cleared at exit,
  // before the shell goes, so a tool call still running then finds none.
  std::shared_ptr<std::atomic<shell::Shell*>> shell_for_tools;
  std::shared_ptr<queue::QueueEngine> queue_engine;
  std::shared_ptr<queue::QueueWorker> queue_worker;
  std::shared_ptr<Worker> agent_worker;
  std::shared_ptr<Worker> credits_sync;
};

inline constexpr const char* kLogTarget = "tovra::app";

Result<void> setup(shell::Shell& shell, Services& services);

// The exit callback: stops the chat agents, then the agents' background commands.
void on_exit(Services& services);

}  // namespace tovra::app

// The background work the set-up starts: the render queue worker and the MCP
// endpoint. Both wait for the update gate before doing anything.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

#include "app_update/gate.hpp"
#include "db/control_db.hpp"
#include "mcp/server.hpp"
#include "queue/engine.hpp"
#include "queue/worker.hpp"
#include "state/app_state.hpp"

namespace tovra::app {

// Waits for the update gate to open, or for `stop`.
void wait_for_gate(const app_update::Gate& gate, std::stop_token stop);

struct QueueRunner {
  std::shared_ptr<queue::QueueEngine> engine;
  std::shared_ptr<queue::QueueWorker> worker;
};

// The render queue engine over the shared control database and event sink,
// and its worker, which starts once the update gate opens.
QueueRunner start_queue_worker(state::AppState& state, const app_update::Gate& gate,
                               const std::filesystem::path& data_dir);

// The MCP endpoint with the server's shared state; it binds, stores the bound
// port and serves once the update gate opens.
void start_mcp_server(std::shared_ptr<mcp::McpServer> server, const app_update::Gate& gate, mcp::McpState state,
                      int64_t stored_port, std::shared_ptr<std::atomic<bool>> listening);

}  // namespace tovra::app

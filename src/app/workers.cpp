#include "app/workers.hpp"

#include <thread>

#include "bundle/load.hpp"
#include "log.hpp"
#include "render/ffmpeg/executor.hpp"

namespace tovra::app {

void wait_for_gate(const app_update::Gate& gate, std::stop_token stop) {
  while (!stop.stop_requested() && !gate.wait_for(std::chrono::milliseconds(200))) {
  }
}

QueueRunner start_queue_worker(state::AppState& state, const app_update::Gate& gate,
                               const std::filesystem::path& data_dir) {
  QueueRunner runner;
  runner.engine = std::make_shared<queue::QueueEngine>(
      state.control_db, state.sink,
      std::make_unique<render::ffmpeg::FfmpegExecutor>(data_dir, state.control_db, true));
  // The project's card and "project://changed" are refreshed from a fresh load.
  runner.engine->set_bundle_loader(
      [](db::Connection& conn, const std::string& project_id) { return bundle::load(conn, project_id); });
  runner.worker = std::make_shared<queue::QueueWorker>(
      runner.engine, state.queue_wake, [gate](std::stop_token stop) { wait_for_gate(gate, stop); });
  return runner;
}

void start_mcp_server(std::shared_ptr<mcp::McpServer> server, const app_update::Gate& gate, mcp::McpState state,
                      int64_t stored_port, std::shared_ptr<std::atomic<bool>> listening) {
  mcp::ServerOptions options;
  options.port_hint = stored_port > 0 && stored_port <= 65535 ? static_cast<uint16_t>(stored_port) : 0;
  options.listening = std::move(listening);
  db::SharedControl control = state.control;
  options.state = std::move(state);
  // The endpoint never serves on a port the bridge could not find.
  options.persist_port = [control](uint16_t port) -> Result<void> {
    return control->write([&](db::Connection& c) -> Result<void> {
      TRY(c.execute("UPDATE app_settings SET mcp_port=?1 WHERE singleton_id=1", static_cast<int64_t>(port)));
      return {};
    });
  };
  // The server owns the thread that waits for the gate, and ends it when stopped.
  server->start_after([gate](std::stop_token stop) { wait_for_gate(gate, stop); }, std::move(options));
}

}  // namespace tovra::app

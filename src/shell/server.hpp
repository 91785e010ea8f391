// The shell's loopback endpoint: the built front-end page, one POST per IPC
// call ("/ipc/<command>") answered in an ok/error envelope, and the ordered
// event stream (WebSocket "/events"), and media of the app's own folders
// ("/media?path=...", byte ranges). Every request must pass the access
// rules of shell/access.hpp; a refused one gets 401 or 403 and does nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "error.hpp"
#include "ipc/registry.hpp"
#include "shell/access.hpp"
#include "shell/event_hub.hpp"

namespace tovra::shell {

struct ServerConfig {
  std::filesystem::path ui_dir;
  uint16_t port_hint = 0;  // taken when free, else any free port
  size_t async_threads = 8;
  size_t max_body_bytes = 64u << 20;
  // Connections open at once; 0: derived from the descriptor limit.
  size_t max_connections = 0;
  // How long stopping waits for calls still running before it leaves them.
  std::chrono::milliseconds stop_grace{2000};
  // The folders media may be served from ("/media?path=<absolute path>"),
  // asked on every request; none: no media is served.
  std::function<std::vector<std::filesystem::path>()> media_roots;
  // The longest part answered to one range request.
  uint64_t max_range_bytes = 8u << 20;
};

class ShellServer {
 public:
  static Result<std::unique_ptr<ShellServer>> start(ServerConfig config, ipc::Registry commands,
                                                    std::shared_ptr<EventHub> hub);
  ~ShellServer();
  ShellServer(const ShellServer&) = delete;
  ShellServer& operator=(const ShellServer&) = delete;

  uint16_t port() const;
  // Connections open now, event streams included.
  size_t open_connections() const;
  const Access& access() const;
  // "http://127.0.0.1:<port>/": what a browser opens (it then needs the token).
  std::string address() const;
  // The address with the per-launch token, for the window (or the owner) to open once.
  std::string launch_url() const;
  const std::shared_ptr<EventHub>& hub() const;
  // Whether a page is listening to events now.
  bool page_connected() const;
  // Stops accepting, closes connections and waits for running commands.
  void stop();

  struct Impl;

 private:
  explicit ShellServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace tovra::shell

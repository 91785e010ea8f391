// A scripted stand-in for the running application: the loopback fake service
// answering POST /mcp, with the probe (`ping`) and the real calls scripted
// apart, and the control database a running application leaves behind.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/control.hpp"
#include "mcp/bridge.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace tovra::test {

inline const std::string kReadyPing =
    R"({"id":"probe","jsonrpc":"2.0","result":{"bridge_protocol":2,"server_version":"0.4.0","tovra_profile":"app.tovra.desktop"}})";

class FakeApp {
 public:
  using Script = std::function<TlsReply(const TlsRequest&)>;
  FakeApp() {
    server.route("/mcp", [this](const TlsRequest& r) {
      const bool is_ping = r.body.find(R"("method":"ping")") != std::string::npos;
      (is_ping ? pings : calls).fetch_add(1);
      std::lock_guard lock(mutex);
      return is_ping ? on_ping(r) : on_call(r);
    });
  }
  uint16_t port() const { return server.port(); }
  std::vector<TlsRequest> call_requests() const {
    std::vector<TlsRequest> out;
    for (auto& r : server.requests())
      if (r.body.find(R"("method":"ping")") == std::string::npos) out.push_back(r);
    return out;
  }

  TlsServer server;
  std::mutex mutex;  // held while a script runs
  Script on_ping = [](const TlsRequest&) { return TlsReply::json(kReadyPing); };
  Script on_call = [](const TlsRequest&) {
    return TlsReply::json(R"({"id":7,"jsonrpc":"2.0","result":{"content":[{"text":"done","type":"text"}],"isError":false}})");
  };
  std::atomic<int> pings{0};
  std::atomic<int> calls{0};
};

// Writes the port and token into a control database in `data_dir` (created when missing).
inline void store_creds(const std::filesystem::path& data_dir, int64_t port, const std::string& token) {
  std::filesystem::create_directories(data_dir);
  auto conn = ok(db::open_control(data_dir / "control.sqlite3"));
  ASSERT_TRUE(conn.execute("UPDATE app_settings SET mcp_port = ?1, mcp_token = ?2", port, token).has_value());
}

inline nlohmann::json tool_call(const std::string& name, nlohmann::json id = 7) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", nlohmann::json::object()}}}};
}

// The bridge's waits shortened so a test takes a fraction of a second.
inline mcp::bridge::Limits quick_limits() {
  mcp::bridge::Limits l;
  l.first_probe = std::chrono::milliseconds(200);
  l.second_probe = std::chrono::milliseconds(400);
  l.request = std::chrono::milliseconds(5000);
  l.launch_wait = std::chrono::milliseconds(1500);
  l.poll_pause = std::chrono::milliseconds(50);
  l.auth_pause = std::chrono::milliseconds(10);
  l.busy_pause = std::chrono::milliseconds(40);
  l.busy_limit = std::chrono::milliseconds(600);
  return l;
}

inline std::string error_message(const nlohmann::json& reply) {
  if (!reply.is_object() || !reply.contains("error")) return "(no error: " + reply.dump() + ")";
  return reply["error"].value("message", "");
}

}  // namespace tovra::test

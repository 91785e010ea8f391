// The MCP endpoint as clients meet it: tools/call of handshake (through the
// tool-call chain, the dispatcher and the application's tool table) and ping
// for reference, each over one kept-alive connection
// and over 64 connections calling at once. The server runs as the application
// runs it: a real control database, the stored token read on every check.
// Reports the median and 99th percentile of the round trip in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "../tests/shell/loopback_client.hpp"
#include "../tests/support/temp_dir.hpp"
#include "app/tool_doors.hpp"
#include "db/control.hpp"
#include "db/control_db.hpp"
#include "db/settings.hpp"
#include "events.hpp"
#include "mcp/server.hpp"

namespace {

using namespace tovra;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 2000;
constexpr int kConnections = 64;
constexpr int kCallsPerConnection = 200;

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kHandshake =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"handshake","arguments":{}}})";

struct Running {
  test::TempDir dir;
  mcp::McpServer server;
  uint16_t port = 0;
  std::string token;

  Running() {
    tovra::app::install_mcp_tools();
    auto conn = db::open_control(dir.path() / "control.sqlite3");
    if (!conn) return;
    auto made = db::control::get_or_create_mcp_token(*conn);
    if (!made) return;
    token = *made;
    mcp::ServerOptions options;
    options.state.control = std::make_shared<db::ControlDb>(std::move(*conn));
    options.state.token = token;
    options.state.sink = std::make_shared<events::NullSink>();
    auto bound = server.start(std::move(options));
    if (bound) port = *bound;
  }

  test::HttpCall call(const std::string& body) const {
    test::HttpCall c;
    c.method = "POST";
    c.target = "/mcp";
    c.headers = {{"Host", "127.0.0.1:" + std::to_string(port)},
                 {"Content-Type", "application/json"},
                 {"Authorization", "Bearer " + token}};
    c.body = body;
    return c;
  }
};

// A tools/call must reach the tool: a refusal or an unknown tool is not the
// road being measured.
bool answered(const std::string& body, const test::HttpReply& reply) {
  if (reply.status != 200) return false;
  return body.find("tools/call") == std::string::npos || reply.body.find("\"isError\":false") != std::string::npos;
}

void report(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["calls"] = static_cast<double>(micros.size());
}

void one_connection(benchmark::State& state, const std::string& body) {
  Running running;
  if (running.port == 0) return state.SkipWithError("mcp endpoint did not start");
  const auto call = running.call(body);
  for (auto _ : state) {
    test::KeepAliveClient client(running.port);
    std::vector<double> micros;
    for (int i = 0; i < kCalls; ++i) {
      auto start = Clock::now();
      auto reply = client.call(call);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (!answered(body, reply)) return state.SkipWithError("call refused");
    }
    report(state, micros);
  }
}

void many_connections(benchmark::State& state, const std::string& body) {
  Running running;
  if (running.port == 0) return state.SkipWithError("mcp endpoint did not start");
  const auto call = running.call(body);
  for (auto _ : state) {
    std::vector<std::vector<double>> per(kConnections);
    std::vector<int> refused(kConnections, 0);
    {
      std::vector<std::jthread> clients;
      for (int c = 0; c < kConnections; ++c) {
        clients.emplace_back([&, c] {
          test::KeepAliveClient client(running.port);
          for (int i = 0; i < kCallsPerConnection; ++i) {
            auto start = Clock::now();
            auto reply = client.call(call);
            per[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            refused[c] += !answered(body, reply);
          }
        });
      }
    }
    std::vector<double> micros;
    for (auto& p : per) micros.insert(micros.end(), p.begin(), p.end());
    if (std::any_of(refused.begin(), refused.end(), [](int n) { return n > 0; }))
      return state.SkipWithError("call refused");
    report(state, micros);
  }
}

void BM_McpHandshakeOneConnection(benchmark::State& state) { one_connection(state, kHandshake); }
void BM_McpPingOneConnection(benchmark::State& state) { one_connection(state, kPing); }
void BM_McpHandshake64Connections(benchmark::State& state) { many_connections(state, kHandshake); }
void BM_McpPing64Connections(benchmark::State& state) { many_connections(state, kPing); }

BENCHMARK(BM_McpHandshakeOneConnection)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_McpPingOneConnection)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_McpHandshake64Connections)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_McpPing64Connections)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Round trips over loopback: a trivial IPC command through the shell endpoint
// and an MCP `ping`, each 1,000 calls on one kept-alive connection; reports the
// median and 99th percentile in microseconds. Also the time for both endpoints
// to bind and serve.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "../tests/shell/loopback_client.hpp"
#include "mcp/server.hpp"
#include "shell/server.hpp"

namespace {

using namespace tovra;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 1000;

void report(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_IpcRoundTrip(benchmark::State& state) {
  ipc::Registry table;
  table.add<ipc::NoArgs>("ipc_ping", ipc::Lane::Sync, [](ipc::Context&, const ipc::NoArgs&) { return Result<void>(); });
  shell::ServerConfig config;
  config.ui_dir = "/nonexistent";
  auto server = shell::ShellServer::start(config, std::move(table), nullptr);
  if (!server) return state.SkipWithError("shell endpoint did not start");
  uint16_t port = (*server)->port();
  std::string host = "127.0.0.1:" + std::to_string(port);
  auto signed_in = test::http_get(port, "/?token=" + (*server)->access().token(), {{"Host", host}});
  std::string cookie = signed_in.headers["set-cookie"].substr(0, signed_in.headers["set-cookie"].find(';'));
  test::HttpCall call;
  call.method = "POST";
  call.target = "/ipc/ipc_ping";
  call.headers = {{"Host", host}, {"Origin", "http://" + host}, {"Content-Type", "application/json"}, {"Cookie", cookie}};
  call.body = "{}";
  for (auto _ : state) {
    test::KeepAliveClient client(port);
    std::vector<double> micros;
    for (int i = 0; i < kCalls; ++i) {
      auto start = Clock::now();
      auto reply = client.call(call);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (reply.status != 200) return state.SkipWithError("call refused");
    }
    report(state, micros);
  }
}
BENCHMARK(BM_IpcRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_McpPingRoundTrip(benchmark::State& state) {
  mcp::McpServer server;
  auto port = server.start(0, "bench-token");
  if (!port) return state.SkipWithError("mcp endpoint did not start");
  test::HttpCall call;
  call.method = "POST";
  call.target = "/mcp";
  call.headers = {{"Host", "127.0.0.1:" + std::to_string(*port)},
                  {"Content-Type", "application/json"},
                  {"Authorization", "Bearer bench-token"}};
  call.body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  for (auto _ : state) {
    test::KeepAliveClient client(*port);
    std::vector<double> micros;
    for (int i = 0; i < kCalls; ++i) {
      auto start = Clock::now();
      auto reply = client.call(call);
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (reply.status != 200) return state.SkipWithError("ping refused");
    }
    report(state, micros);
  }
}
BENCHMARK(BM_McpPingRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

// Bind and start serving both endpoints, as a headless start does.
void BM_EndpointsStartToListening(benchmark::State& state) {
  for (auto _ : state) {
    auto start = Clock::now();
    shell::ServerConfig config;
    config.ui_dir = "/nonexistent";
    auto shell_server = shell::ShellServer::start(config, {}, nullptr);
    mcp::McpServer mcp_server;
    auto port = mcp_server.start(0, "t");
    state.counters["start_us"] = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (!shell_server || !port) return state.SkipWithError("start failed");
  }
}
BENCHMARK(BM_EndpointsStartToListening)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

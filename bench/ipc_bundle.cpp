// `load_project_bundle` through the page endpoint against `bundle::load` plus
// the compact writer, in the same run, on the bundle benchmark's project (100
// clips, each with 40 scenes and 60 cues) in real databases on disk. The
// endpoint's call adds the registry read, the open-project check, the
// registry stamp, the live queue overlay, the envelope and loopback HTTP.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "../tests/bundle/seed.hpp"
#include "../tests/shell/loopback_client.hpp"
#include "../tests/support/temp_dir.hpp"
#include "bundle/load.hpp"
#include "commands/commands.hpp"
#include "db/control.hpp"
#include "db/project_open.hpp"
#include "db/projects.hpp"
#include "db/registry.hpp"
#include "ipc/registry.hpp"
#include "json/codec.hpp"
#include "shell/server.hpp"

namespace {

using namespace tovra;

struct Fixture {
  test::TempDir dir;
  std::filesystem::path footage = dir.path() / "footage";
  std::string pid;
  commands::Services services;
  std::unique_ptr<shell::ShellServer> server;
  ipc::Registry direct;  // the same commands, called without the endpoint
  test::HttpCall call;
  uint16_t port = 0;

  Fixture() {
    {
      db::Connection conn = db::open_project(db::project_db_path(footage)).value();
      pid = db::project::create_project(conn, "Bench", "Brand", footage.string(), "9:16", "app").value();
      test::seed::large_project(conn, pid, 100, 40, 60);
    }
    auto control = std::make_shared<db::ControlDb>(db::open_control(dir.path() / "control.sqlite3").value());
    (void)control->read([&](db::Connection& c) {
      return db::control::registry_upsert(c, pid, db::project_db_path(footage).string(), footage.string(), "Bench");
    });
    services = {control, std::make_shared<commands::ProjectSlot>(), nullptr, dir.path(), [] {}, {}};
    ipc::Registry table;
    commands::register_commands(table, services);
    commands::register_commands(direct, services);
    shell::ServerConfig config;
    config.ui_dir = "/nonexistent";
    server = std::move(shell::ShellServer::start(config, std::move(table), nullptr).value());
    port = server->port();
    std::string host = "127.0.0.1:" + std::to_string(port);
    auto signed_in = test::http_get(port, "/?token=" + server->access().token(), {{"Host", host}});
    std::string cookie = signed_in.headers["set-cookie"].substr(0, signed_in.headers["set-cookie"].find(';'));
    call.method = "POST";
    call.target = "/ipc/load_project_bundle";
    call.headers = {{"Host", host}, {"Origin", "http://" + host}, {"Content-Type", "application/json"}, {"Cookie", cookie}};
    call.body = R"({"projectId":")" + pid + "\"}";
  }
};

Fixture& fixture() {
  static auto* f = new Fixture();  // kept for the whole run
  return *f;
}

// The floor: the bundle read and written as text on an open connection.
void BM_BundleLoadAndWrite(benchmark::State& state) {
  auto& f = fixture();
  db::Connection conn = db::open_project(db::project_db_path(f.footage)).value();
  size_t bytes = 0;
  for (auto _ : state) {
    auto b = bundle::load(conn, f.pid);
    if (!b) return state.SkipWithError(b.error().display().c_str());
    auto text = json::to_compact(*b);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BundleLoadAndWrite)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The command alone: decoding, the open-project check, the registry stamp,
// the queue overlay and the writer, without HTTP.
void BM_LoadProjectBundleCommand(benchmark::State& state) {
  auto& f = fixture();
  const std::string body = R"({"projectId":")" + f.pid + "\"}";
  for (auto _ : state) {
    auto reply = f.direct.call("load_project_bundle", body);
    if (!reply) return state.SkipWithError(reply.error().display().c_str());
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_LoadProjectBundleCommand)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_LoadProjectBundleThroughEndpoint(benchmark::State& state) {
  auto& f = fixture();
  test::KeepAliveClient client(f.port);
  size_t bytes = 0;
  for (auto _ : state) {
    auto reply = client.call(f.call);
    if (reply.status != 200 || !reply.body.starts_with(R"({"ok":true,)")) return state.SkipWithError("call failed");
    bytes = reply.body.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LoadProjectBundleThroughEndpoint)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

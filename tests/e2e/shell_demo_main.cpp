// A test-only program that runs the real desktop shell with a few stand-in
// commands, so end-to-end tests can drive the served page and the window.
// Usage: tovra_shell_demo <data folder> <config folder> <ui folder>
#include <cstdio>

#include "events.hpp"
#include "ipc/app_commands.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "shell/run.hpp"

using namespace tovra;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <data folder> <config folder> <ui folder>\n", argv[0]);
    return 2;
  }
  shell::ShellOptions options;
  options.data_dir = argv[1];
  options.config_dir = argv[2];
  options.ui_dir = argv[3];
  options.argv.assign(argv, argv + argc);

  ipc::AppCommandHandlers handlers;
  handlers.app_update_state = [] {
    log::info("tovra::demo", "demo: app_update_state called");
    nlohmann::ordered_json state;
    state["phase"] = "idle";
    state["currentVersion"] = "0.4.0";
    state["availableVersion"] = nullptr;
    state["downloaded"] = 0;
    state["total"] = nullptr;
    state["error"] = nullptr;
    return Result<ipc::JsonText>(ipc::JsonText::of(state));
  };
  handlers.tools_status = [] {
    nlohmann::ordered_json status;
    status["ffmpeg"] = "/usr/bin/ffmpeg";
    status["ffprobe"] = "/usr/bin/ffprobe";
    return Result<ipc::JsonText>(ipc::JsonText::of(status));
  };
  ipc::register_app_commands(options.commands, std::move(handlers));

  shell::ShellCallbacks callbacks;
  callbacks.setup = [](shell::Shell& shell) -> Result<void> {
    log::info("tovra::demo", shell.headless() ? "demo: set-up ran headless" : "demo: set-up ran with a window");
    // Test-only: lets a test ask for a restart through the real endpoint.
    shell.commands().add("demo_restart", ipc::Lane::Async, [&shell](const nlohmann::json&) {
      shell.request_restart();
      return Result<ipc::JsonText>(ipc::JsonText::null());
    });
    shell.commands().add("demo_choose", ipc::Lane::Sync, [&shell](const nlohmann::json&) -> Result<ipc::JsonText> {
      auto chosen = TRY(shell.choose_path({"Choose a footage folder", true, false}));
      return ipc::JsonText::of(chosen ? nlohmann::json(chosen->string()) : nlohmann::json(nullptr));
    });
    shell.commands().add("demo_emit", ipc::Lane::Sync, [&shell](const nlohmann::json& args) {
      shell.sink()->emit(events::kAppUpdateState, events::Payload(json::compact(args)));
      return Result<ipc::JsonText>(ipc::JsonText::null());
    });
    return {};
  };
  callbacks.on_exit = [](shell::Shell&) { log::info("tovra::demo", "demo: exit callback ran"); };
  return shell::run(std::move(options), std::move(callbacks));
}

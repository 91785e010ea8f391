// A test-only program that runs the real desktop shell with a few stand-in
// commands, so end-to-end tests can drive the served page and the window.
// Usage: tovra_shell_demo <data folder> <config folder> <ui folder>
#include <cstdio>

#include "ai_jobs/commands.hpp"
#include "events.hpp"
#include "ipc/registry.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "shell/run.hpp"

using namespace tovra;

namespace {

// The part of an update state the page shows, as the demo's event carries it.
struct DemoState {
  std::string phase;
  std::optional<std::string> current_version;
  static const json::Schema<DemoState>& json_schema() {
    static const json::Schema<DemoState> s(
        "DemoState", json::UnknownKeys::Skip,
        {json::field<&DemoState::phase>("phase", json::Need::Required),
         json::field<&DemoState::current_version>("currentVersion", json::Need::Defaulted, json::Emit::UnlessNull)});
    return s;
  }
};

}  // namespace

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

  auto& commands = options.commands;
  commands.add<ipc::NoArgs>("app_update_state", ipc::Lane::Sync, [](ipc::Context&, const ipc::NoArgs&) {
    log::info("tovra::demo", "demo: app_update_state called");
    nlohmann::ordered_json state;
    state["phase"] = "idle";
    state["currentVersion"] = "0.4.0";
    state["availableVersion"] = nullptr;
    state["downloaded"] = 0;
    state["total"] = nullptr;
    state["error"] = nullptr;
    return Result<nlohmann::ordered_json>(state);
  });
  commands.add<ipc::NoArgs>("tools_status", ipc::Lane::Sync, [](ipc::Context&, const ipc::NoArgs&) {
    nlohmann::ordered_json status;
    status["ffmpeg"] = "/usr/bin/ffmpeg";
    status["ffprobe"] = "/usr/bin/ffprobe";
    return Result<nlohmann::ordered_json>(status);
  });
  // Reads its arguments as the real command does; there is no job to find.
  commands.add<ai_jobs::JobArgs>("ai_job", ipc::Lane::Sync,
                                 [](ipc::Context&, const ai_jobs::JobArgs& args) -> Result<void> {
                                   return fail(AppError::not_found("job " + args.job_id));
                                 });

  shell::ShellCallbacks callbacks;
  callbacks.setup = [](shell::Shell& shell) -> Result<void> {
    log::info("tovra::demo", shell.headless() ? "demo: set-up ran headless" : "demo: set-up ran with a window");
    // Test-only: lets a test ask for a restart through the real endpoint.
    shell.commands().add<ipc::NoArgs>("demo_restart", ipc::Lane::Async,
                                      [&shell](ipc::Context&, const ipc::NoArgs&) -> Result<void> {
                                        shell.request_restart();
                                        return {};
                                      });
    shell.commands().add<ipc::NoArgs>(
        "demo_choose", ipc::Lane::Sync, [&shell](ipc::Context&, const ipc::NoArgs&) -> Result<std::optional<std::string>> {
          auto chosen = TRY(shell.choose_path({"Choose a footage folder", true, false}));
          return chosen ? std::optional<std::string>(chosen->string()) : std::nullopt;
        });
    shell.commands().add<DemoState>("demo_emit", ipc::Lane::Sync,
                                    [&shell](ipc::Context&, const DemoState& state) -> Result<void> {
                                      shell.sink()->emit(events::kAppUpdateState, events::Payload(json::to_compact(state)));
                                      return {};
                                    });
    return {};
  };
  callbacks.on_exit = [](shell::Shell&) { log::info("tovra::demo", "demo: exit callback ran"); };
  return shell::run(std::move(options), std::move(callbacks));
}

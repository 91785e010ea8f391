#include "app/doors.hpp"

#include "ai_jobs/commands.hpp"
#include "analysis/commands.hpp"
#include "app_update/commands.hpp"
#include "binaries/commands.hpp"
#include "db/registry.hpp"
#include "db/render_queue.hpp"
#include "drop_import/commands.hpp"
#include "ipc/registry.hpp"
#include "licensing/commands.hpp"
#include "project_control/commands.hpp"
#include "queue/cancel.hpp"
#include "recovery/commands.hpp"
#include "speech/commands.hpp"
#include "state/app_state.hpp"

namespace tovra::app {
namespace {

recovery::ActionHost action_host(const std::shared_ptr<state::AppState>& state) {
  recovery::ActionHost host{*state->control_db, [state] { state->agent_wake->notify(); },
                            [state] { state->queue_wake->notify(); },
                            [state](const std::string& job_id) -> Result<void> {
                              return queue::cancel_queue_job(
                                  {*state->control_db, state->sink.get(), [state] { state->queue_wake->notify(); }},
                                  job_id);
                            },
                            {}};
  // Stored AI job inputs become jobs again only through the AI job engine.
  host.specs.read = [](const nlohmann::json&) -> std::expected<nlohmann::json, std::string> {
    return std::unexpected(std::string("AI jobs are not available in this version yet"));
  };
  host.specs.build = [](const std::string&, const nlohmann::json&) { return std::string(); };
  return host;
}

}  // namespace

void register_ipc_commands(ipc::Registry& registry, DoorServices services) {
  auto state = services.state;
  app_update::register_commands(registry, services.updater);
  binaries::register_commands(registry);
  licensing::register_commands(registry);
  ai_jobs::register_commands(registry, state ? state->control_db : nullptr);
  analysis::register_commands(registry, state ? state->control_db : nullptr);
  recovery::register_commands(
      registry, [state]() -> db::ControlDb& { return *state->control_db; },
      [state] { return action_host(state); });
  drop_import::register_commands(
      registry,
      [state](const std::string& project_id) -> Result<std::optional<std::string>> {
        auto entry = TRY(state->control_db->read(
            [&](db::Connection& c) { return db::control::registry_get(c, project_id); }));
        if (!entry) return std::optional<std::string>();
        return std::optional<std::string>(entry->footage_folder);
      },
      services.ui_sink);
  project_control::register_commands(registry);
  speech::register_commands(registry, [state]() -> const ai_provider::Installed* {
    return state ? ai_provider::installed(state->context) : nullptr;
  });
}

}  // namespace tovra::app

// The one list of the application's doors: every module's IPC commands.
#pragma once

#include <memory>

#include "error.hpp"
#include "events.hpp"

namespace tovra::ipc {
class Registry;
}
namespace tovra::state {
struct AppState;
}
namespace tovra::app_update {
class Updater;
}

namespace tovra::app {

// What the commands run against. Registering only captures these, so the
// front-end's declarations can be generated from a registry made without them.
struct DoorServices {
  std::shared_ptr<state::AppState> state;
  std::shared_ptr<app_update::Updater> updater;
  // Reaches the interface directly (the drop import's progress skips the
  // application sink's observers).
  events::SharedSink ui_sink;
};

// Fails when two modules register one name: start-up stops rather than let
// one of them answer silently for the other.
Result<void> register_ipc_commands(ipc::Registry& registry, DoorServices services);

}  // namespace tovra::app

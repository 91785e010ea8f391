// The IPC commands the application answers, with their work bound to the
// running services.
#pragma once

#include <memory>

#include "ipc/command_table.hpp"
#include "state/app_state.hpp"

namespace tovra::app {

struct Services;

// `ui_sink` reaches the interface directly (the drop import's progress skips
// the application sink's observers).
void register_ipc_commands(ipc::CommandTable& table, const std::shared_ptr<state::AppState>& state,
                           const Services& services, events::SharedSink ui_sink);

}  // namespace tovra::app

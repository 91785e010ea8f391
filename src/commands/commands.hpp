// The project, queue and AI-job commands the page calls.
#pragma once

#include "commands/open_project.hpp"

namespace tovra::ipc {
class Registry;
}

namespace tovra::commands {

void register_commands(ipc::Registry& registry, Services services);

}  // namespace tovra::commands

// The update commands the front-end calls: the current state and a retry.
#pragma once

#include <memory>

namespace tovra::ipc {
class Registry;
}

namespace tovra::app_update {

class Updater;

// `app_update_state` (synchronous) and `retry_app_update` (asynchronous).
void register_commands(ipc::Registry& registry, std::shared_ptr<Updater> updater);

}  // namespace tovra::app_update

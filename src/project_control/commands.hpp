// The prepare handshake's IPC command: the page's answer to a request.
#pragma once

#include <optional>
#include <string>

#include "json/codec.hpp"

namespace tovra::ipc {
class Registry;
}

namespace tovra::project_control {

struct ReadyArgs {
  std::string request_id;
  std::optional<std::string> error;
  static const json::Schema<ReadyArgs>& json_schema();
};

// `project_control_ready` (`requestId`, optional `error`), synchronous.
void register_commands(ipc::Registry& registry);

}  // namespace tovra::project_control

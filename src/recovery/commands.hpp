// The recovery dialog's IPC commands and their bodies.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "error.hpp"
#include "db/control_db.hpp"
#include "json/codec.hpp"
#include "recovery/actions.hpp"

namespace tovra::ipc {
class Registry;
}

namespace tovra::recovery {

// `recovery_tasks`: the task array, read under the control lock.
Result<nlohmann::ordered_json> recovery_tasks(db::ControlDb& control);
// `recovery_action` (arguments `operationId`, `action`): the answered task.
Result<nlohmann::ordered_json> recovery_action_command(const ActionHost& host, const std::string& operation_id,
                                                       const std::string& action);

struct ActionArgs {
  std::string operation_id;
  std::string action;
  static const json::Schema<ActionArgs>& json_schema();
};

// `recovery_tasks` (synchronous) and `recovery_action` (asynchronous). The
// action's host is made for each call, from the running services.
void register_commands(ipc::Registry& registry, std::function<db::ControlDb&()> control,
                       std::function<ActionHost()> host);

}  // namespace tovra::recovery

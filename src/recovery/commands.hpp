// Bodies of the recovery IPC commands.
#pragma once

#include <nlohmann/json.hpp>

#include "error.hpp"
#include "db/control_db.hpp"
#include "recovery/actions.hpp"

namespace tovra::recovery {

// `recovery_tasks`: the task array, read under the control lock.
Result<nlohmann::ordered_json> recovery_tasks(db::ControlDb& control);
// `recovery_action` (arguments `operationId`, `action`): the answered task.
Result<nlohmann::ordered_json> recovery_action_command(const ActionHost& host, const std::string& operation_id,
                                                       const std::string& action);

}  // namespace tovra::recovery

#include "recovery/commands.hpp"

#include "recovery/task.hpp"

namespace tovra::recovery {

Result<nlohmann::ordered_json> recovery_tasks(db::ControlDb& control) {
  auto tasks = TRY(control.read([](db::Connection& c) { return list(c); }));
  return to_json(tasks);
}

Result<nlohmann::ordered_json> recovery_action_command(const ActionHost& host, const std::string& operation_id,
                                                       const std::string& action) {
  RecoveryTask task = TRY(recovery_action(host, operation_id, action));
  return task.to_json();
}

}  // namespace tovra::recovery

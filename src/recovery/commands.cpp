#include "recovery/commands.hpp"

#include "ipc/registry.hpp"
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

const json::Schema<ActionArgs>& ActionArgs::json_schema() {
  static const json::Schema<ActionArgs> s(
      "ActionArgs", json::UnknownKeys::Skip,
      {json::field<&ActionArgs::operation_id>("operationId", json::Need::Required),
       json::field<&ActionArgs::action>("action", json::Need::Required)});
  return s;
}

void register_commands(ipc::Registry& registry, std::function<db::ControlDb&()> control,
                       std::function<ActionHost()> host) {
  registry.add<ipc::NoArgs>("recovery_tasks", ipc::Lane::Sync,
                            [control](ipc::Context&, const ipc::NoArgs&) { return recovery_tasks(control()); });
  registry.add<ActionArgs>("recovery_action", ipc::Lane::Sync,
                           [host](ipc::Context&, const ActionArgs& args) {
                             return recovery_action_command(host(), args.operation_id, args.action);
                           });
}

}  // namespace tovra::recovery

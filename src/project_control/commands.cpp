#include "project_control/commands.hpp"

#include "ipc/registry.hpp"
#include "project_control/prepare.hpp"

namespace tovra::project_control {

const json::Schema<ReadyArgs>& ReadyArgs::json_schema() {
  static const json::Schema<ReadyArgs> s("ReadyArgs", json::UnknownKeys::Skip,
                                         {json::field<&ReadyArgs::request_id>("requestId", json::Need::Required),
                                          json::field<&ReadyArgs::error>("error")});
  return s;
}

void register_commands(ipc::Registry& registry) {
  registry.add<ReadyArgs>("project_control_ready", ipc::Lane::Sync,
                          [](ipc::Context&, const ReadyArgs& args) -> Result<void> {
                            project_control_ready(args.request_id, args.error);
                            return {};
                          });
}

}  // namespace tovra::project_control

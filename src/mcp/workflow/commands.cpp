#include "mcp/workflow/commands.hpp"

#include "ipc/registry.hpp"
#include "mcp/workflow/cancel.hpp"

namespace tovra::mcp::workflow {

const json::Schema<CancelRunArgs>& CancelRunArgs::json_schema() {
  static const json::Schema<CancelRunArgs> s("CancelRunArgs", json::UnknownKeys::Skip,
                                             {json::field<&CancelRunArgs::run_id>("runId", json::Need::Required)});
  return s;
}

void register_commands(ipc::Registry& registry, std::function<Host()> host) {
  registry.add<CancelRunArgs>("cancel_workflow_run", ipc::Lane::Sync,
                              [host](ipc::Context&, const CancelRunArgs& args) -> Result<json::Value> {
                                return cancel_workflow_run(host(), args.run_id);
                              });
}

}  // namespace tovra::mcp::workflow

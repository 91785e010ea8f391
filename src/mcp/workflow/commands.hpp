// The workflow module's IPC commands.
#pragma once

#include <functional>
#include <string>

#include "json/codec.hpp"
#include "mcp/workflow/records.hpp"

namespace tovra::ipc {
class Registry;
}

namespace tovra::mcp::workflow {

struct CancelRunArgs {
  std::string run_id;
  static const json::Schema<CancelRunArgs>& json_schema();
};

// `host` is asked at each call, so the registry can be made before start-up ends.
void register_commands(ipc::Registry& registry, std::function<Host()> host);

}  // namespace tovra::mcp::workflow

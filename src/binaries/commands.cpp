#include "binaries/commands.hpp"

#include "binaries/binaries.hpp"
#include "ipc/registry.hpp"

namespace tovra::binaries {

void register_commands(ipc::Registry& registry) {
  registry.add<ipc::NoArgs>("tools_status", ipc::Lane::Sync,
                            [](ipc::Context&, const ipc::NoArgs&) -> Result<nlohmann::ordered_json> {
                              return status().to_json();
                            });
}

}  // namespace tovra::binaries

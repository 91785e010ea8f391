#include "app_update/commands.hpp"

#include "app_update/updater.hpp"
#include "ipc/registry.hpp"

namespace tovra::app_update {

void register_commands(ipc::Registry& registry, std::shared_ptr<Updater> updater) {
  registry.add<ipc::NoArgs>("app_update_state", ipc::Lane::Sync,
                            [updater](ipc::Context&, const ipc::NoArgs&) -> Result<nlohmann::ordered_json> {
                              return current_state(*updater);
                            });
  // A retry answers with the state taken at once; the check itself goes on.
  registry.add<ipc::NoArgs>("retry_app_update", ipc::Lane::Async,
                            [updater](ipc::Context&, const ipc::NoArgs&) -> Result<nlohmann::ordered_json> {
                              return retry(*updater);
                            });
}

}  // namespace tovra::app_update

#include "licensing/commands.hpp"

#include "binaries/binaries.hpp"
#include "ipc/registry.hpp"
#include "licensing/notice.hpp"
#include "profile/folders.hpp"

namespace tovra::licensing {

void register_commands(ipc::Registry& registry) {
  registry.add<ipc::NoArgs>("open_source_notice", ipc::Lane::Sync,
                            [](ipc::Context&, const ipc::NoArgs&) -> Result<nlohmann::ordered_json> {
                              auto ffmpeg = binaries::require(binaries::Tool::Ffmpeg);
                              return gather(profile::resource_dir(), ffmpeg ? std::optional(*ffmpeg) : std::nullopt)
                                  .to_json();
                            });
}

}  // namespace tovra::licensing

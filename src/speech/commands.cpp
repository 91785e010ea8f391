#include "speech/commands.hpp"

#include "speech/setup.hpp"

namespace tovra::speech {

void register_commands(ipc::Registry& registry, std::function<const ai_provider::Installed*()> installed) {
  // Both always work on the built-in manifest of the application's folder.
  registry.add<ipc::NoArgs>("speech_model_status", ipc::Lane::Async,
                            [installed](ipc::Context&, const ipc::NoArgs&) -> Result<speech_setup::Status> {
                              return speech_setup::shared().model_status(installed ? installed() : nullptr);
                            });
  registry.add<ipc::NoArgs>("download_speech_models", ipc::Lane::Async,
                            [installed](ipc::Context&, const ipc::NoArgs&) -> Result<speech_setup::Status> {
                              return speech_setup::shared().download_all(installed ? installed() : nullptr);
                            });
}

}  // namespace tovra::speech

// The open-source notice command.
#pragma once

namespace tovra::ipc {
class Registry;
}

namespace tovra::licensing {

// `open_source_notice`: the notice gathered from the resources and the
// ffmpeg in use (synchronous).
void register_commands(ipc::Registry& registry);

}  // namespace tovra::licensing

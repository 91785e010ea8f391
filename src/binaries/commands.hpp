// The helper-program status command.
#pragma once

namespace tovra::ipc {
class Registry;
}

namespace tovra::binaries {

// `tools_status`: where each helper program was found (synchronous).
void register_commands(ipc::Registry& registry);

}  // namespace tovra::binaries

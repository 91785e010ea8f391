// Prints the front-end's declarations of the IPC commands (names, lanes,
// argument types) from the registry the application fills:
//   build/tovra_commands_ts > ui/src/api/commands.gen.ts
#include <cstdio>

#include "app/doors.hpp"
#include "ipc/registry.hpp"

int main() {
  tovra::ipc::Registry registry;
  if (auto done = tovra::app::register_ipc_commands(registry, {}); !done) {
    std::fprintf(stderr, "%s\n", done.error().display().c_str());
    return 1;
  }
  std::fputs(tovra::ipc::typescript(registry).c_str(), stdout);
  return 0;
}

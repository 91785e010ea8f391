// The short text of a child's exit status used in messages.
#pragma once

#include <string>

namespace tovra::dev_binaries {

// "exit N", "killed by SIGKILL (signal 9)", "killed by signal (signal 3)",
// or "ended without an exit code" (for example a stopped child).
std::string describe_exit(int wait_status);

}  // namespace tovra::dev_binaries

// CPU time (user plus system) a child has used so far, read from /proc.
#pragma once

#include <sys/types.h>

#include <optional>

#include "process/watchdog.hpp"

namespace tovra::process {

// None when the id is not positive or the system cannot report it.
std::optional<liveness::Duration> child_cpu_time(pid_t pid);

}  // namespace tovra::process

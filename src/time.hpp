// The one clock of both databases and of every "_at_ms" value.
#pragma once

#include <cstdint>

namespace tovra {

// Milliseconds since the Unix epoch by the system clock; 0 before 1970, never negative.
int64_t now_ms();

// Same rule applied to a given (seconds, nanoseconds) reading; exposed for tests.
int64_t ms_from_timespec(int64_t secs, int64_t nanos);

}  // namespace tovra

#include "time.hpp"

#include <ctime>

namespace tovra {

int64_t ms_from_timespec(int64_t secs, int64_t nanos) {
  if (secs < 0 || nanos < 0) return 0;
  return secs * 1000 + nanos / 1000000;
}

int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ms_from_timespec(ts.tv_sec, ts.tv_nsec);
}

}  // namespace tovra

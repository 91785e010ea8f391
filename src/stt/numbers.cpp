#include "stt/numbers.hpp"

#include <cmath>
#include <limits>

namespace tovra::stt {

std::int64_t round_to_i64(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exactly representable; anything at or above it does not fit.
  constexpr double kTop = 9223372036854775808.0;
  if (v >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (v <= -kTop) return std::numeric_limits<std::int64_t>::min();
  const double r = std::round(v);  // half away from zero
  if (r >= kTop) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(r);
}

}  // namespace tovra::stt

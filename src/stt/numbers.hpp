// Doubles from outside (service answers, program output) turned into
// integers: a plain cast of NaN or of a value beyond the integer's range is
// undefined behaviour, so these never cast out of range.
#pragma once

#include <cstdint>

namespace tovra::stt {

// NaN gives 0; values beyond the range are held at its ends; then rounded
// half away from zero.
std::int64_t round_to_i64(double v);
// Seconds as milliseconds, rounded half away from zero (same guards).
inline std::int64_t seconds_to_ms(double s) { return round_to_i64(s * 1000.0); }

}  // namespace tovra::stt

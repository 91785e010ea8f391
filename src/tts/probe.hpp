// The duration of an audio file as ffprobe measures it.
#pragma once

#include <cstdint>
#include <filesystem>

#include "error.hpp"

namespace tovra::tts {

// Milliseconds, rounded to the nearest; a file ffprobe cannot measure fails.
Result<std::int64_t> probe_duration_ms(const std::filesystem::path& audio);

}  // namespace tovra::tts

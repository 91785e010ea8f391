// Folders the speech and decision services read, filled once at start-up.
#pragma once

#include <filesystem>

#include "once_value.hpp"

namespace tovra::speech_setup {
// Records <data>/speech-models as the speech model folder, once per process.
void init(const std::filesystem::path& data_dir);
std::filesystem::path model_dir();
}  // namespace tovra::speech_setup

namespace tovra::stt {
extern OnceValue<std::filesystem::path> DATA_DIR;
}  // namespace tovra::stt

namespace tovra::decisions {
extern OnceValue<std::filesystem::path> DATA_DIR;
}  // namespace tovra::decisions

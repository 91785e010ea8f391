// The application's version: the one place it is written. CMake reads it from
// here for the project version.
#pragma once

#include <string_view>

namespace tovra {
inline constexpr std::string_view kVersion = "0.4.0";
}  // namespace tovra

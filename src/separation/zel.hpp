// The separator model conversion (Mel-Band RoFormer checkpoint → GGUF). Local
// separation is not available yet: the conversion says so, and the model
// installation reports it as its own failure.
#pragma once

#include <filesystem>

#include "error.hpp"

namespace tovra::separation::zel {

// Precision: 0 writes 32-bit floats, 1 16-bit floats, any other value Q8_0.
Result<void> convert_ckpt(const std::filesystem::path& checkpoint, const std::filesystem::path& output, int precision);

}  // namespace tovra::separation::zel

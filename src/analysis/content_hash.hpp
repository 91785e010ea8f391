// The source hash of a footage file: SHA-256 of its whole content as 64
// lower-case hexadecimal digits, streamed in 64 KiB reads.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "error.hpp"

namespace tovra::analysis {

using CancelHook = std::function<bool()>;

// Polls `cancelled` before every read; cancellation is invalid "CANCELED".
Result<std::string> hash_file(const std::filesystem::path& path, const CancelHook& cancelled);

}  // namespace tovra::analysis

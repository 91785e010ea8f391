// Telling whether a dropped file is already in the destination folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "error.hpp"

namespace tovra::drop_import {

using Fingerprint = std::array<uint8_t, 32>;

// SHA-256 over the size (u64 little-endian) and the whole content when it is at
// most 2 MiB, else the first and the last MiB. Cheap, but blind to the middle.
Result<Fingerprint> fingerprint(const std::filesystem::path& file);

// Byte-for-byte comparison of two files; confirms a fingerprint match, so two
// files that differ only in the middle are never taken for the same file.
Result<bool> same_content(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tovra::drop_import

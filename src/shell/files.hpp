// Small files the shell keeps: the stored port of its endpoint, the owner-only
// sign-in address, the window state. Written atomically (temp file, flush,
// rename) so a crash never leaves half a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "error.hpp"

namespace tovra::shell {

// Writes `content` to `path` through a temporary file beside it; `mode` is the
// new file's permission (0600 for anything holding a secret).
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content, unsigned mode);

// The endpoint port kept in the data folder, so the page's origin (and its
// local storage) stays the same across starts. Absent or unreadable: none.
std::optional<uint16_t> read_port_file(const std::filesystem::path& path);
Result<void> write_port_file(const std::filesystem::path& path, uint16_t port);

}  // namespace tovra::shell

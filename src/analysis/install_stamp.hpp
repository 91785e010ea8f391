// The installation stamp: SHA-256 over this installation's identifier, the
// platform and fingerprints of the two media tools, as 64 lower-case
// hexadecimal digits. It changes when the tools are replaced by other builds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovra::analysis::read_by {

// Computed anew on each call from the located tools and the application
// data folder. Never fails: every problem falls back silently.
std::string install_stamp();
// The identifier kept in "media-install-id" of the application data folder.
std::string install_id();

// The same with the identifier and tool paths given.
std::string install_stamp_from(const std::string& id, const std::filesystem::path& ffmpeg,
                               const std::filesystem::path& ffprobe);
// The identifier of a data folder (none: not known yet). Created once with a
// new UUID; of two callers creating it at once, both get the same identifier.
// Without a usable folder, the computer's host name.
std::string install_id_in(const std::optional<std::filesystem::path>& data_dir);
// "{length}:{sha256 of the first MiB and, beyond it, the last MiB}", or the
// path as text when the file cannot be read.
std::string tool_fingerprint(const std::filesystem::path& tool);
// The host name as text (invalid UTF-8 replaced), or empty.
std::string host_name();

}  // namespace tovra::analysis::read_by

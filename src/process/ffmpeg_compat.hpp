// The one place where ffmpeg command lines meet the ffmpeg actually
// installed. Argument builders write the ffmpeg 7 forms; when the located
// ffmpeg is older (Debian 12 ships 5.1) the list is rewritten to the 5.1
// equivalents that give the same output.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "process/command.hpp"

namespace tovra::process::ffmpeg_compat {

// The major version that "ffmpeg -version" reports, probed once per path.
// Unknown (a development build, or a failed probe) counts as current.
int major_version(const std::filesystem::path& ffmpeg);
// Reads "ffmpeg version 5.1.9-0+deb12u1 ..." -> 5; nullopt when not a release number.
std::optional<int> parse_major_version(const std::string& version_output);

// Rewrites ffmpeg 7 arguments for an ffmpeg of the given major version;
// 7 and above get the list unchanged.
std::vector<std::string> rewrite(std::vector<std::string> args, int major);

// A command for `ffmpeg` with the arguments rewritten for its version.
Command command(const std::filesystem::path& ffmpeg, std::vector<std::string> args);

}  // namespace tovra::process::ffmpeg_compat

// Making one playback proxy: probe the source, build the arguments, run
// ffmpeg at lowered priority under the watchdog.
#pragma once

#include <filesystem>
#include <functional>

#include "error.hpp"
#include "playback_proxy/probe_info.hpp"

namespace tovra::playback_proxy {

using Cancel = std::function<bool()>;

// The first video stream's facts by ffprobe; any failure gives the defaults.
ProbeInfo probe(const std::filesystem::path& source);
// Whether the ffmpeg in use has the zscale filter; worked out once per process.
bool has_zscale();

Result<void> encode(const std::filesystem::path& source, const std::filesystem::path& output, const Cancel& cancel);

}  // namespace tovra::playback_proxy

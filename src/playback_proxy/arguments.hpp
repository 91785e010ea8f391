// The proxy's picture filter and ffmpeg argument list (ffmpeg 7 forms; the
// compatibility step rewrites them for older builds when the run starts).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "playback_proxy/probe_info.hpp"

namespace tovra::playback_proxy {

using Stretches = std::vector<std::pair<int64_t, int64_t>>;  // damaged sound, source ms

// Fits the picture in 1280x720 (720x1280 portrait), never enlarging, even sizes, square pixels.
extern const char* const kScaleFilter;

std::string picture_filter(const ProbeInfo& facts, bool zscale);
// fps/2 rounded half away from zero, within 1..60; 15 when fps is unusable.
int keyframe_interval(double fps);

std::vector<std::string> ffmpeg_args_with(const std::filesystem::path& source, const std::filesystem::path& output,
                                          const ProbeInfo& facts, const std::optional<std::string>& audio_map,
                                          const Stretches& damaged, bool zscale);

// ",volume=0:enable='between(t,a,b)+...'" for the stretches inside [from, to); empty when none.
std::string mute(const Stretches& stretches, int64_t from_ms, int64_t to_ms);
// One loopback-decoded sound stage routed through `audio_filter` to [heard]
// and the first video stream through `picture` to [pic], both mapped.
std::vector<std::string> steady_chain_with_picture(const std::string& audio_map, const std::string& audio_filter,
                                                   std::optional<uint32_t> sample_rate,
                                                   std::optional<uint32_t> channels, const std::string& picture);

}  // namespace tovra::playback_proxy

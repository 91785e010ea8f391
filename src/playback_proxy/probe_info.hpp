// The facts of a source's first video stream that shape its playback proxy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovra::playback_proxy {

enum class Range { Limited, Full, Unspecified };

// Values in the form zscale takes.
struct Hdr {
  std::string transfer;
  std::string primaries;
  std::string matrix;
  Range range = Range::Unspecified;
  bool operator==(const Hdr&) const = default;
};

struct ProbeInfo {
  std::optional<uint32_t> timescale;
  std::optional<Hdr> hdr;
  double fps = 0;
  bool interlaced = false;
  bool alpha = false;
  bool vp9_alpha = false;
};

// One ffprobe stream object; null (or anything unusable) gives the defaults.
ProbeInfo info_from_stream(const nlohmann::json& stream);

}  // namespace tovra::playback_proxy

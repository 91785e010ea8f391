// From window transcripts to evidence segments: the plausibility check of a
// reply, the language vote of the probe windows, and the segments themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/evidence.hpp"
#include "stt/records.hpp"
#include "stt/windows.hpp"

namespace tovra::stt {

// Runs of one character longer than 6 cut to 6; empty when the window could
// not have held that much speech.
std::string clean_text(std::string_view reply, std::int64_t window_ms);

struct ProbeResult {
  std::int64_t length_ms = 0;
  std::optional<std::string> language;
};
std::optional<std::string> majority_language(const std::vector<ProbeResult>& probes);

// True when the text describes sounds rather than speech, or is empty.
bool no_speech(std::string_view text);

std::vector<analysis::Segment> to_segments(const std::vector<SpeechWindow>& windows,
                                           const std::vector<WindowText>& texts);

}  // namespace tovra::stt

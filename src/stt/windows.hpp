// Speech windows: the stretches of a source's audio that hold speech,
// measured on the machine by the voice-activity program, cut at pauses when
// too long for one request, merged when too short, padded for sending, and
// sampled for language detection. Times are milliseconds of the audio.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"

namespace tovra::stt {

using SpeechWindow = std::pair<std::int64_t, std::int64_t>;
using StopQuestion = std::function<bool()>;

inline constexpr std::size_t kMaxWindows = 20000;
inline constexpr std::string_view kDetectFailed = "ตรวจเสียงพูดไม่สำเร็จ";
inline constexpr std::string_view kTooManyWindows = "คลิปนี้มีช่วงพูดมากเกินกว่าจะถอดได้";

// The effective window limit of the speech configuration, in milliseconds.
std::int64_t window_limit_ms();

struct Loudness {
  std::vector<float> levels;  // RMS of each 20 ms frame, in sample units
  std::int64_t frame_ms = 20;
  // Where to cut the piece starting at `piece_start` of window (start, end),
  // given the hard cut; see split_long.
  std::int64_t cut(std::int64_t start, std::int64_t end, std::int64_t piece_start, std::int64_t hard) const;
};

// The windows printed by the voice-activity program, no later than `length_ms`.
Result<std::vector<SpeechWindow>> parse_windows(std::string_view output, std::int64_t length_ms);
// The loudness profile of a 16 kHz mono 16-bit PCM WAV; none for other files.
Result<std::optional<Loudness>> loudness(const std::filesystem::path& wav, const StopQuestion& stop);
std::vector<SpeechWindow> split_long(const std::vector<SpeechWindow>& windows, std::int64_t limit_ms,
                                     const Loudness* profile);
std::vector<SpeechWindow> merge_short(const std::vector<SpeechWindow>& windows, std::int64_t limit_ms);
Result<std::vector<SpeechWindow>> shape_ranges(const std::filesystem::path& wav, const std::vector<SpeechWindow>& ranges,
                                               const StopQuestion& stop);
// Cut-outs over-long windows of the program after measuring the profile when
// one is needed; logs what it did.
Result<std::vector<SpeechWindow>> cut_windows(const std::filesystem::path& wav, std::vector<SpeechWindow> windows,
                                              const StopQuestion& stop);
std::vector<SpeechWindow> padded(const std::vector<SpeechWindow>& windows, std::int64_t pad_ms);
std::vector<std::size_t> probe_windows(const std::vector<SpeechWindow>& windows, std::size_t parts);

}  // namespace tovra::stt

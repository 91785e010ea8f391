// The entry points of cloud transcription: a source's speech windows, its
// transcription into evidence segments, the re-derivation of segments from
// saved results, and the letter times of a script read aloud.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/evidence.hpp"
#include "analysis/sidecar.hpp"
#include "error.hpp"
#include "stt/driver.hpp"

namespace tovra::stt {

inline constexpr std::string_view kVadModel = "ggml-silero-v5.1.2.bin";

// Where the voice-activity model and program are found. The installed model
// is the speech model store's answer, which its caller passes in: the store
// itself asks this module whether speech goes to the cloud.
struct Windowing {
  std::function<Result<std::filesystem::path>()> vad_model;
  analysis::SidecarSetup sidecar;
};

struct Entry {
  const ai_provider::Installed* installed = nullptr;
  Windowing windowing;
  DriverSetup driver;  // its `installed` is taken from here when empty
  // Tests name the route and the configuration; empty: the project's
  // automatic speech payer and the speech configuration.
  std::function<std::optional<ai_provider::Endpoint>(const std::filesystem::path& folder)> route_for;
  std::function<SttConfig()> config;
};

Result<std::vector<SpeechWindow>> request_windows(const std::filesystem::path& audio, const std::filesystem::path& folder,
                                                  std::int64_t length_ms, const StopQuestion& stop, const Entry& entry);
Result<std::vector<WindowText>> transcribe_each(const std::filesystem::path& audio, const std::filesystem::path& folder,
                                                const std::vector<SpeechWindow>& windows, const StopQuestion& stop,
                                                const Entry& entry);
Result<std::vector<analysis::Segment>> transcribe_segments_reporting(const std::filesystem::path& audio,
                                                                     const std::filesystem::path& folder,
                                                                     std::int64_t length_ms, const StopQuestion& stop,
                                                                     const OnFail& on_fail, const Progress& progress,
                                                                     const Entry& entry);
Result<std::vector<analysis::Segment>> rederive_segments(const std::filesystem::path& audio,
                                                         const std::filesystem::path& folder, std::int64_t length_ms,
                                                         const StopQuestion& stop, const Entry& entry);
std::optional<std::vector<std::optional<std::int64_t>>> script_letter_ms(const std::filesystem::path& audio,
                                                                         std::string_view script,
                                                                         const std::optional<std::string>& language,
                                                                         const Entry& entry);

// A short clip as one window (a voice-over take, a window cut again).
Result<WindowText> transcribe_short_heard(const std::filesystem::path& audio, const std::filesystem::path& work_dir,
                                          const std::filesystem::path& cache_dir, std::int64_t clip_ms,
                                          const std::optional<std::string>& language, const StopQuestion& stop,
                                          const OnFail& on_fail, const Entry& entry);
Result<std::string> transcribe_short_cached(const std::filesystem::path& audio, const std::filesystem::path& work_dir,
                                            const std::filesystem::path& cache_dir, std::int64_t clip_ms,
                                            const std::optional<std::string>& language, const StopQuestion& stop,
                                            const OnFail& on_fail, const Entry& entry);
Result<std::vector<analysis::Segment>> transcribe_windows_cached(
    const std::filesystem::path& audio, const std::filesystem::path& work_dir, const std::filesystem::path& cache_dir,
    const std::vector<SpeechWindow>& windows, const std::optional<std::string>& language, const StopQuestion& stop,
    const OnFail& on_fail, const Entry& entry);

}  // namespace tovra::stt

// The window transcription driver: a source's speech windows in, one
// transcript per window out. Each window's clip is cut with ffmpeg, answered
// from the folder's speech result cache or sent to the cloud from a few
// worker threads, given a second opinion, and timed phrase by phrase.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ai_provider/endpoint.hpp"
#include "ai_provider/install.hpp"
#include "analysis/sidecar.hpp"
#include "error.hpp"
#include "stt/cloud_request.hpp"
#include "stt/config.hpp"
#include "stt/fail.hpp"
#include "stt/records.hpp"
#include "stt/windows.hpp"

namespace tovra::stt {

// Per thread: no second opinion is asked for while it is on (the letter
// timing of a read script turns it on for its call).
bool no_second_opinion();
class NoSecondOpinion {
 public:
  explicit NoSecondOpinion(bool on);
  ~NoSecondOpinion();
  NoSecondOpinion(const NoSecondOpinion&) = delete;
  NoSecondOpinion& operator=(const NoSecondOpinion&) = delete;

 private:
  bool previous_;
};

using OnFail = std::function<void(const SttFail&)>;
using Progress = std::function<void(std::size_t done, std::size_t count)>;

// What start-up and tests give the driver beyond the call's own arguments.
struct DriverSetup {
  const ai_provider::Installed* installed = nullptr;
  Transport transport;
  Sleeper sleeper;  // empty: the thread's own sleep
  // Whether the project's paid AI may run now with the route; empty: asked
  // of the consent rules with the installed control database.
  std::function<bool(const ai_provider::Endpoint&)> permit;
};

struct EachBy {
  std::optional<ai_provider::Endpoint> route;
  SttConfig config;
  std::filesystem::path audio;
  std::filesystem::path work_dir;
  std::filesystem::path cache_dir;
  std::vector<SpeechWindow> windows;
  std::optional<std::string> language;
  StopQuestion stop;
  OnFail on_fail;
  bool saved_only = false;
  Progress progress;
};

Result<std::vector<WindowText>> transcribe_each_by(const EachBy& call, const DriverSetup& setup = {});

// The MP3 clip of one window (16 kHz mono, 48 kbit/s).
Result<std::string> cut_window(const std::filesystem::path& audio, const std::filesystem::path& work_dir,
                               std::size_t position, std::int64_t clip_start, std::int64_t clip_end,
                               const StopQuestion& stop);

// Speech windows of a WAV by the voice-activity program and `model`, cut to
// the window limit.
Result<std::vector<SpeechWindow>> speech_windows_with(const std::filesystem::path& model, const std::filesystem::path& wav,
                                                      const std::filesystem::path& work_dir, std::int64_t length_ms,
                                                      const StopQuestion& stop, const analysis::SidecarSetup& sidecar = {});

}  // namespace tovra::stt

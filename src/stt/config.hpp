// The speech-to-text configuration. For now the built-in values only; the
// replacement file in the application data folder comes with the cloud speech
// path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovra::stt {

struct SttConfig {
  std::string model = "x-ai/grok-stt-1.0";
  std::string endpoint = "https://openrouter.ai/api/v1";
  std::string language = "auto";
  // Longest audio per cloud request, in whole seconds.
  std::uint32_t max_window_seconds = 15;
  std::int64_t pad_ms = 250;
  std::uint64_t concurrency = 6;
  std::optional<std::string> text_model = std::string("google/gemini-3.1-flash-lite");
};

SttConfig config();

}  // namespace tovra::stt

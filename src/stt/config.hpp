// The cloud speech configuration: one small JSON document, `stt-models.json`,
// built into the program and replaced whole by a file of the same name in the
// application data folder. It is read afresh on every call, so an edited file
// applies to the next transcription without a restart.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/codec.hpp"

namespace tovra::stt {

inline constexpr std::string_view kConfigFileName = "stt-models.json";

struct SttConfig {
  // Sent with every window's request; also part of the engine label and of the idempotency key.
  std::string model = "x-ai/grok-stt-1.0";
  // The OpenRouter API base; trailing "/" are dropped before a path is added.
  std::string endpoint = "https://openrouter.ai/api/v1";
  // "auto" (any case) or blank asks for detection; anything else is forced on every window.
  std::string language = "auto";
  // Longest audio per cloud request, in whole seconds (below 6 counts as 5).
  std::uint32_t max_window_seconds = 15;
  std::int64_t pad_ms = 250;
  // Windows requested at once (0 counts as 1, above 8 as 8).
  std::uint64_t concurrency = 6;
  // The chat model of the second opinion; absent, null or blank turns it off.
  std::optional<std::string> text_model = std::string("google/gemini-3.1-flash-lite");

  static const json::Schema<SttConfig>& json_schema();
  static SttConfig json_start();
  bool operator==(const SttConfig&) const = default;
};

// The built-in document, pretty-printed, as it ships.
std::string_view builtin_document();
SttConfig builtin_config();

// The application data folder, set once at start-up (the first call wins).
void set_data_dir(const std::filesystem::path& dir);
std::optional<std::filesystem::path> data_dir();

// The configuration of the data folder start-up set (built-in before that).
SttConfig config();
// The configuration read from `dir` (built-in for no folder). A missing or
// unreadable file gives the built-in document quietly; a file that does not
// parse is logged and gives the built-in document: nothing of it is merged.
SttConfig config_in(const std::optional<std::filesystem::path>& dir);

// The label of cloud transcripts: "openrouter/<model>+align4+tovra-vad-windows1".
std::string engine();
std::string engine_of(const SttConfig& c);
// Whether an engine label names a transcript of the cloud path.
bool is_cloud_engine(std::string_view label);

// The effective values every user of the configuration applies.
std::int64_t max_window_ms(const SttConfig& c);
std::size_t request_concurrency(const SttConfig& c);
std::string endpoint_base(const SttConfig& c);
// The language forced on every window, or nothing when the policy asks for
// detection (then a caller's hint other than "auto" is used, if any).
std::optional<std::string> forced_language(const SttConfig& c);
std::optional<std::string> language_for(const SttConfig& c, const std::optional<std::string>& hint);
// The second-opinion model when it is on.
std::optional<std::string> second_opinion_model(const SttConfig& c);

}  // namespace tovra::stt

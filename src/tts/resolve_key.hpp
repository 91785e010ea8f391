// The key of the configured voice-over provider.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::tts {

// The part of the voice-over configuration that says who speaks.
struct VoiceOverConfig {
  std::string provider;  // "google" or "openrouter"
};

// Reads one key slot by name.
using SlotRead = std::function<std::optional<std::string>(std::string_view slot)>;

// The provider's key slot, trimmed, else its environment variable
// (OPENROUTER_API_KEY; GEMINI_API_KEY then GOOGLE_API_KEY), trimmed; nothing
// for another provider or when none holds a key. `slot` defaults to the
// account's key slots.
std::optional<std::string> resolve_key(const VoiceOverConfig& config, const SlotRead& slot = {});

}  // namespace tovra::tts

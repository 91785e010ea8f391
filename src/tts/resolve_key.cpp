#include "tts/resolve_key.hpp"

#include "account/key_slots.hpp"
#include "env.hpp"
#include "text/utf8.hpp"

namespace tovra::tts {

std::optional<std::string> resolve_key(const VoiceOverConfig& config, const SlotRead& slot) {
  auto read = [&](std::string_view name) { return slot ? slot(name) : account::slot_get(name); };
  if (config.provider == "openrouter") {
    if (auto k = text::trimmed_non_blank(read(account::kOpenRouterKeySlot))) return k;
    return text::trimmed_non_blank(env::get("OPENROUTER_API_KEY"));
  }
  if (config.provider == "google") {
    if (auto k = text::trimmed_non_blank(read(account::kGoogleKeySlot))) return k;
    if (auto k = text::trimmed_non_blank(env::get("GEMINI_API_KEY"))) return k;
    return text::trimmed_non_blank(env::get("GOOGLE_API_KEY"));
  }
  return std::nullopt;
}

}  // namespace tovra::tts

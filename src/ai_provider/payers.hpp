// Who pays for a paid AI call: the account's credits, the user's own key, or
// nobody. Nobody is not an error here: no endpoint is given and each caller
// reports its own failure. Everything is read afresh on every call (the
// setting, the key slots, the account token), so a change applies to the next
// call. These functions take the control database lock themselves: a caller
// must not hold it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ai_provider/billing.hpp"
#include "ai_provider/endpoint.hpp"
#include "ai_provider/install.hpp"
#include "error.hpp"
#include "http/client.hpp"
#include "tts/resolve_key.hpp"

namespace tovra::ai_provider {

// The `ai_source` setting: no value when nothing is installed or the column is
// null; a failure when the settings row cannot be read.
Result<std::optional<std::string>> selected_source(const Installed* inst);
// True only for exactly "credits".
bool credits_selected(const Installed* inst);

// The credits endpoint: installed and signed in.
std::optional<Endpoint> credits_endpoint(const Installed* inst);
// The OpenRouter key slot as an own-key endpoint, when it holds a non-blank key.
std::optional<Endpoint> openrouter_endpoint(const Installed* inst);

// The payer a tool names: credits, or the OpenRouter key.
std::optional<Endpoint> chat_payer(const Installed* inst, bool use_credits);
// The base rule: credits win when the source leaves the choice open; "credits"
// takes only credits, "own_key" (or any other text) only the key.
std::optional<Endpoint> stt_payer(const std::optional<std::string>& source, std::optional<Endpoint> credits,
                                  const std::optional<std::string>& key);
// Image questions and vision under the selected source; nothing when the setting cannot be read.
std::optional<Endpoint> current_decisions(const Installed* inst);
// Cloud speech-to-text: the same rule.
inline std::optional<Endpoint> current_stt(const Installed* inst) { return current_decisions(inst); }
// Voice-over under the selected source, with the voice-over key in place of the OpenRouter key.
std::optional<Endpoint> current_tts(const Installed* inst, const tts::VoiceOverConfig& config);
// The payer the user chose: exactly "credits" or "own_key" and no other;
// anything else falls back to the selected source.
std::optional<Endpoint> choose_payer(const Installed* inst, const std::optional<std::string>& chosen);
std::optional<Endpoint> project_tts(const Installed* inst, const std::optional<std::string>& chosen,
                                    const tts::VoiceOverConfig& config);
// The failure of a voice-over nobody can pay, by the selected source.
AppError tts_no_payer(const Installed* inst);

// The service base address (without the AI path) and the account token, for
// calls to the maker's service that are not AI calls.
std::optional<std::pair<std::string, std::string>> tovra_server(const Installed* inst);
// The settings of a blocking call made on the credit client's terms: the
// client's defaults, following no redirect.
http::Request credits_http_request();
// The balance of the installed account's view, when it is plain signed digits.
std::optional<int64_t> credits_balance_micro(const Installed* inst);

// Hands the charge of a credits-paid answer to the installed account, which
// notes the balance and tells its charge listeners. Nothing without billing or
// before start-up has installed the account.
void record(const Installed* inst, std::string_view kind, const std::optional<std::string>& project,
            const std::optional<Billing>& billing);

}  // namespace tovra::ai_provider

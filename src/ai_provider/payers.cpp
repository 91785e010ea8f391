#include "ai_provider/payers.hpp"

#include <nlohmann/json.hpp>

#include "account/key_slots.hpp"
#include "credits/amount.hpp"
#include "credits/credits.hpp"
#include "env.hpp"
#include "text/utf8.hpp"
#include "tts/fail.hpp"

namespace tovra::ai_provider {
namespace {

tts::SlotRead slot_reader(const Installed* inst) {
  if (inst && inst->slots) return inst->slots;
  return [](std::string_view slot) { return account::slot_get(slot); };
}

std::optional<Endpoint> own_key(const std::optional<std::string>& key) {
  if (auto k = text::trimmed_non_blank(key)) return Endpoint(Endpoint::OwnKey{*k});
  return std::nullopt;
}

// The selected-source rule with the given key; nothing when the setting cannot be read.
std::optional<Endpoint> by_source(const Installed* inst, const std::optional<std::string>& key) {
  auto source = selected_source(inst);
  if (!source) return std::nullopt;
  return stt_payer(*source, credits_endpoint(inst), key);
}

}  // namespace

Result<std::optional<std::string>> selected_source(const Installed* inst) {
  if (!inst || !inst->control) return std::optional<std::string>();
  return inst->control->read([](db::Connection& c) { return read_ai_source_result(c); });
}

bool credits_selected(const Installed* inst) {
  auto s = selected_source(inst);
  return s && *s == "credits";
}

std::optional<Endpoint> credits_endpoint(const Installed* inst) {
  if (!inst || !inst->credits) return std::nullopt;
  auto e = inst->credits->endpoint();
  if (!e) return std::nullopt;
  return Endpoint(Endpoint::Credits{std::move(e->base_url), std::move(e->token)});
}

std::optional<Endpoint> openrouter_endpoint(const Installed* inst) {
  return own_key(slot_reader(inst)(account::kOpenRouterKeySlot));
}

std::optional<Endpoint> chat_payer(const Installed* inst, bool use_credits) {
  return use_credits ? credits_endpoint(inst) : openrouter_endpoint(inst);
}

std::optional<Endpoint> stt_payer(const std::optional<std::string>& source, std::optional<Endpoint> credits,
                                  const std::optional<std::string>& key) {
  const bool open_choice = !source || *source == "claude" || *source == "codex";
  if (open_choice) return credits ? std::move(credits) : own_key(key);
  if (*source == "credits") return credits;
  return own_key(key);
}

std::optional<Endpoint> current_decisions(const Installed* inst) {
  return by_source(inst, slot_reader(inst)(account::kOpenRouterKeySlot));
}

std::optional<Endpoint> current_tts(const Installed* inst, const tts::VoiceOverConfig& config) {
  return by_source(inst, tts::resolve_key(config, slot_reader(inst)));
}

std::optional<Endpoint> choose_payer(const Installed* inst, const std::optional<std::string>& chosen) {
  if (chosen == "credits") return credits_endpoint(inst);
  if (chosen == "own_key") return openrouter_endpoint(inst);
  return current_decisions(inst);
}

std::optional<Endpoint> project_tts(const Installed* inst, const std::optional<std::string>& chosen,
                                    const tts::VoiceOverConfig& config) {
  if (chosen == "credits") return credits_endpoint(inst);
  if (chosen == "own_key") return own_key(tts::resolve_key(config, slot_reader(inst)));
  return current_tts(inst, config);
}

AppError tts_no_payer(const Installed* inst) {
  auto source = selected_source(inst);
  const std::optional<std::string> s = source ? *source : std::nullopt;
  if (s == "credits") {
    return AppError::invalid(
        "TTS_NO_KEY: Tovra credits pay for the voice-over on this computer, but Tovra is not signed in. Ask the user "
        "in this chat to sign in to Tovra (" +
        env::website() + "), then call generate_voiceover again.");
  }
  if (s && *s != "claude" && *s != "codex") {
    return tts::to_app_error(tts::TtsFail{tts::TtsFail::Kind::NoKey, {}});
  }
  return AppError::invalid(
      "TTS_NO_KEY: nobody can pay for the voice-over on this computer: Tovra is not signed in with credits and no "
      "OpenRouter key is stored. Ask the user in this chat to sign in to Tovra and top up credits (" +
      env::website() +
      "), or to paste an OpenRouter key in Tovra's Settings, then call generate_voiceover again. Everything else "
      "(cuts, graphics, subtitles, render without the voice) does not need it.");
}

std::optional<std::pair<std::string, std::string>> tovra_server(const Installed* inst) {
  if (!inst || !inst->credits) return std::nullopt;
  auto token = inst->credits->account_token();
  if (!token) return std::nullopt;
  return std::pair{inst->credits->base_url(), *token};
}

http::Request credits_http_request() {
  http::Request r;
  r.max_redirects = 0;
  return r;
}

std::optional<int64_t> credits_balance_micro(const Installed* inst) {
  if (!inst || !inst->credits) return std::nullopt;
  auto view = inst->credits->balance();
  if (!view || !view->is_object()) return std::nullopt;
  // The view keeps the balance as signed decimal text; a JSON number is not read.
  auto it = view->find("balance_micro");
  if (it == view->end() || !it->is_string()) return std::nullopt;
  return credits::balance_micro(it->get<std::string>());
}

void record(const Installed* inst, std::string_view kind, const std::optional<std::string>& project,
            const std::optional<Billing>& billing) {
  if (!inst || !inst->credits || !billing) return;
  inst->credits->record_charge(credits::Charge{std::string(kind), project, *billing});
}

}  // namespace tovra::ai_provider

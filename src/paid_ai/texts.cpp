#include "paid_ai/texts.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "json/write.hpp"

namespace tovra::paid_ai {
namespace {

std::string_view payer_label(std::string_view payer) {
  return payer == "credits" ? "Tovra credits" : "their OpenRouter key";
}

}  // namespace

std::string stop_instruction(std::string_view website) {
  std::string s =
      "Do not move to another payer and do not go on with slower local work on your own: ask the user now, in this "
      "chat, and wait. Offer: continue with the other payer (say its name, Tovra credits or their OpenRouter key, "
      "and that it spends their balance there); top up Tovra credits (";
  s += website;
  s += "); or, for transcription and footage reading, go local (free, much slower, weaker cut timing). Then call "
       "update_project_setup with what they said (paid_ai + user_said, with paid_ai_payer credits|openrouter to "
       "switch, or paid_ai:\"no\" to go local). Never decide for the user. An OpenRouter key that is not stored: the "
       "user pastes it in Tovra's Settings.";
  return s;
}

json::OrderedValue not_measured(Off reason) {
  json::OrderedValue v = json::OrderedValue::object();
  v["how"] =
      "To enable it the user changes their answer (update_project_setup paid_ai + user_said, after they say so). "
      "Otherwise look with get_render_frames.";
  v["measured"] = false;
  v["reason"] = "not measured: paid AI off (" + std::string(text(reason)) + ")";
  return v;
}

json::OrderedValue not_measured_reply(Off reason) {
  json::OrderedValue body = not_measured(reason);
  json::OrderedValue item = json::OrderedValue::object();
  item["text"] = json::compact(body);
  item["type"] = "text";
  json::OrderedValue reply = json::OrderedValue::object();
  reply["content"] = json::OrderedValue::array({item});
  reply["isError"] = false;
  reply["structuredContent"] = std::move(body);
  return reply;
}

std::optional<std::string> chosen_paid_note(const std::optional<std::string>& payer) {
  if (!payer) return std::nullopt;
  if (*payer == "credits") return "Paid with Tovra credits, the payer the user chose for this project.";
  return "Paid with the user's OpenRouter key, the payer they chose for this project.";
}

AppError chosen_gone(std::string_view payer, std::string_view website) {
  std::string s = "PAID_AI_RAN_OUT: the user chose ";
  s += payer_label(payer);
  s += " to pay for this project and it cannot pay now; nothing was paid and no other payer was used. ";
  s += stop_instruction(website);
  s += " Then call again.";
  return AppError::invalid(std::move(s));
}

std::optional<AppError> ran_out(std::string_view message, std::string_view website) {
  static constexpr std::array<std::string_view, 5> kCodes = {
      "CREDITS_EXHAUSTED", "CREDITS_UNAVAILABLE", "IMAGE_NOT_SIGNED_IN", "DAILY_CAP_REACHED", "IMAGE_UNAVAILABLE"};
  for (auto code : kCodes) {
    if (message.find(code) == std::string_view::npos) continue;
    std::string s = "PAID_AI_RAN_OUT: ";
    s += code;
    s += ": Tovra credits could not pay; nothing more was paid and no other payer was used. ";
    s += stop_instruction(website);
    s += " Then call again.";
    return AppError::invalid(std::move(s));
  }
  return std::nullopt;
}

AppError analysis_ran_out(std::string_view detail, std::string_view website) {
  std::string s = "PAID_AI_RAN_OUT: ";
  s += detail;
  s += ". Finished files and paid windows are kept, so a retry pays nothing twice. ";
  s += stop_instruction(website);
  s += " Then retry_operation.";
  return AppError::invalid(std::move(s));
}

}  // namespace tovra::paid_ai

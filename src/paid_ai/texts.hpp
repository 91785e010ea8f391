// What agents are told when paid work did not run, or stopped because its
// payer could not pay. Every "ran out" text ends with the stop instruction:
// ask the user, never switch payers or fall back to local work on one's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "json/value.hpp"
#include "paid_ai/off.hpp"

namespace tovra::paid_ai {

// The instruction that ends every "ran out" text; `website` is the maker's site.
std::string stop_instruction(std::string_view website);

// {how, measured: false, reason} for a measurement skipped because paid AI is off.
json::OrderedValue not_measured(Off reason);
// A successful tool result saying nothing was measured: {content, isError, structuredContent}.
json::OrderedValue not_measured_reply(Off reason);
// The note of a reply paid by the payer the user chose for the project.
std::optional<std::string> chosen_paid_note(const std::optional<std::string>& payer);
// The chosen payer cannot pay now; no other payer was used.
AppError chosen_gone(std::string_view payer, std::string_view website);
// "PAID_AI_RAN_OUT" when a credits failure code appears in `message`.
std::optional<AppError> ran_out(std::string_view message, std::string_view website);
// The analysis of one source stopped because its payer failed.
AppError analysis_ran_out(std::string_view detail, std::string_view website);

}  // namespace tovra::paid_ai

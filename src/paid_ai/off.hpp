// Why paid AI may not run without asking the user first.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace tovra::paid_ai {

enum class Off : uint8_t {
  NoAnswer,      // never asked for this project (or for every project)
  Declined,      // the user said no: do not ask again
  PayerChanged,  // answered for another payer: ask again
};

// The text agents are shown for each reason.
std::string_view text(Off reason);

// Allowed, or why not.
using Decision = std::expected<void, Off>;

}  // namespace tovra::paid_ai

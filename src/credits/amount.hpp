// Credit amounts travel as decimal text of micro-credits (millionths of one
// credit): charges and refunds unsigned, balances with an optional "-".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra::credits {

// Non-empty ASCII digits only, within a signed 64-bit integer; nothing otherwise
// (a sign, a space, a decimal point or an empty text).
std::optional<int64_t> micro(std::string_view text);
// One optional leading "-" followed by a text `micro` accepts.
std::optional<int64_t> balance_micro(std::string_view text);

}  // namespace tovra::credits

#include "credits/amount.hpp"

#include <limits>

namespace tovra::credits {

std::optional<int64_t> micro(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<int64_t> balance_micro(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  auto v = micro(text);
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

}  // namespace tovra::credits

// What every paid call computes and reads the same way: the idempotency key of
// a request, the wait a refusal asks for, and the charge a credits answer reports.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credits/credits.hpp"

namespace tovra::ai_provider {

// The charge one credits-paid answer reports, as the credit account keeps it.
using Billing = credits::Billing;

// The key of one logical request: the kind, ":" and 40 hex digits of a SHA-256
// over the parts, each prefixed by its byte length, so ("ab","c") and ("a","bc")
// differ. The same key goes with every retry, so a retried request is charged once.
std::string idempotency_key(std::string_view kind, const std::vector<std::string>& parts);

// The pause a Retry-After value asks for, in seconds (fractions and exponents
// allowed), at most 60 s; nothing for dates, negatives and non-finite values.
std::optional<std::chrono::nanoseconds> retry_after(const std::optional<std::string>& value);

// Looks up an answer header by name, case-blind; nothing when absent.
using HeaderLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The charge of a credits answer; nothing without a plain unsigned charged amount.
std::optional<Billing> billing(const HeaderLookup& header);

}  // namespace tovra::ai_provider

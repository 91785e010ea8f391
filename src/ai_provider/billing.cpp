#include "ai_provider/billing.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "credits/amount.hpp"
#include "hash/sha256.hpp"

namespace tovra::ai_provider {
namespace {

constexpr double kMaxRetryAfterSeconds = 60.0;
constexpr size_t kKeyDigits = 40;

bool plain_amount(std::string_view s) { return credits::micro(s).has_value(); }

}  // namespace

std::string idempotency_key(std::string_view kind, const std::vector<std::string>& parts) {
  hash::Sha256 h;
  for (const auto& part : parts) {
    uint64_t n = part.size();
    unsigned char len[8];
    for (int i = 7; i >= 0; --i) {
      len[i] = static_cast<unsigned char>(n & 0xff);
      n >>= 8;
    }
    h.update(len, sizeof len);
    h.update(part);
  }
  std::string key(kind);
  key += ':';
  key += h.hex_digest().substr(0, kKeyDigits);
  return key;
}

std::optional<std::chrono::nanoseconds> retry_after(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::string_view s = *value;
  // A leading plus is still a plain decimal number; from_chars does not take it.
  if (s.front() == '+') s.remove_prefix(1);
  double seconds = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  seconds = std::min(seconds, kMaxRetryAfterSeconds);
  return std::chrono::nanoseconds(std::llround(seconds * 1e9));
}

std::optional<Billing> billing(const HeaderLookup& header) {
  auto charged = header("x-tovra-credits-charged-micro");
  if (!charged || !plain_amount(*charged)) return std::nullopt;
  Billing b;
  b.replayed = header("x-tovra-replayed") == std::optional<std::string>("1");
  b.charged_micro = b.replayed ? "0" : *charged;
  // A signed balance is not taken here: the charge's balance is read as a plain amount.
  if (auto balance = header("x-tovra-credits-balance-micro"); balance && plain_amount(*balance))
    b.balance_micro = *balance;
  b.ledger_id = header("x-tovra-ledger-id");
  return b;
}

}  // namespace tovra::ai_provider

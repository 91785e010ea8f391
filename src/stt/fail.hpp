// The failure of cloud speech-to-text. Its text is the Thai sentence the user
// finally reads; other parts of the program look for pieces of these texts, so
// each is fixed word for word.
#pragma once

#include <optional>
#include <string>

#include "error.hpp"
#include "json/value.hpp"

namespace tovra::stt {

struct SttFail {
  enum class Kind {
    NoKey,               // no payer route, or the paid-AI gate refused it
    CreditsExhausted,    // the credit service answered 402; amounts below
    CreditsUnavailable,  // the credit service is closed for a while
    DailyCap,            // the credit service's daily ceiling is reached
    KeyRejected,         // OpenRouter answered 401/403; optional detail
    OpenRouterCredits,   // OpenRouter answered 402; optional detail
    Unreachable,         // gave up on the window; carries the last failure seen
    Failed,              // anything else; carries a detail
  };
  Kind kind = Kind::Failed;
  std::optional<std::string> detail;
  // Only for CreditsExhausted: amounts in micro-credits as the service wrote them.
  std::optional<std::string> balance_micro;
  std::optional<std::string> required_micro;

  static SttFail of(Kind k, std::optional<std::string> d = std::nullopt) {
    SttFail f;
    f.kind = k;
    f.detail = std::move(d);
    return f;
  }
  static SttFail no_key() { return of(Kind::NoKey); }
  static SttFail credits_exhausted(std::optional<std::string> balance, std::optional<std::string> required) {
    SttFail f = of(Kind::CreditsExhausted);
    f.balance_micro = std::move(balance);
    f.required_micro = std::move(required);
    return f;
  }
  // The amounts of a 402 body: each kept only when it is a string that reads as an amount.
  static SttFail credits_exhausted_from(const json::Value& body);
  static SttFail credits_unavailable() { return of(Kind::CreditsUnavailable); }
  static SttFail daily_cap() { return of(Kind::DailyCap); }
  static SttFail key_rejected(std::optional<std::string> d = std::nullopt) { return of(Kind::KeyRejected, std::move(d)); }
  static SttFail openrouter_credits(std::optional<std::string> d = std::nullopt) {
    return of(Kind::OpenRouterCredits, std::move(d));
  }
  static SttFail unreachable(std::string d) { return of(Kind::Unreachable, std::move(d)); }
  static SttFail failed(std::string d) { return of(Kind::Failed, std::move(d)); }

  std::string display() const;
  // Whether the failure may pass if requests come more slowly: OpenRouter's
  // credit refusal always, a give-up whose last answer was HTTP 429.
  bool slow_down() const;
  // Whether it is about who pays (every kind but Unreachable and Failed).
  bool payer_kind() const;

  bool operator==(const SttFail&) const = default;
};

// Invalid carrying the display text alone: these texts carry no code.
AppError to_app_error(const SttFail& f);

}  // namespace tovra::stt

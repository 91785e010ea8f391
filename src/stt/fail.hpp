// The failure of a transcription run; its text is a Thai sentence for the user.
#pragma once

#include <optional>
#include <string>

#include "error.hpp"

namespace tovra::stt {

struct SttFail {
  enum class Kind {
    NoKey,
    CreditsExhausted,
    CreditsUnavailable,
    DailyCap,
    KeyRefused,          // optional provider detail
    OpenRouterCredits,   // optional provider detail
    Unreachable,         // carries a detail
    Failed,              // carries a detail
  };
  Kind kind;
  std::optional<std::string> detail;

  std::string display() const;
};

// Invalid carrying the display text alone: these texts carry no code.
AppError to_app_error(const SttFail& f);

}  // namespace tovra::stt

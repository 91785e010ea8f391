// The failure of a speech-synthesis step: a code and a Thai text, with the
// provider's detail (keys masked) after " · " where there is one.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace tovra::tts {

struct TtsFail {
  // Order fixes the code of each kind.
  enum class Kind { CreditsExhausted, CreditsUnavailable, NoKey, Auth, RateLimit, Quota, Refused, Unreachable,
                    NoAudio, Transcode };
  Kind kind;
  std::string detail;  // unused by the first three kinds

  const char* code() const;
  std::string display() const;
};

// Masks "key=<value>" and tokens that begin with a Google or OpenRouter key prefix as "***".
std::string redact_key(std::string_view text);

// Invalid carrying the code, " · " and the display text.
AppError to_app_error(const TtsFail& f);

}  // namespace tovra::tts

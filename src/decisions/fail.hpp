// The failure of image questions before anything is sent.
#pragma once

#include <cstdint>
#include <variant>

namespace tovra::paid_ai {
// Defined with its texts in paid_ai/off.hpp; declared here so this failure
// type does not pull the consent rules into everything that reports it.
enum class Off : uint8_t;
}  // namespace tovra::paid_ai

namespace tovra::decisions {

struct DecisionFail {
  // No endpoint can pay.
  struct NoPayer {
    bool operator==(const NoPayer&) const = default;
  };
  // The user's consent does not allow the paid call.
  struct PaidAiOff {
    paid_ai::Off reason;
    bool operator==(const PaidAiOff&) const = default;
  };

  std::variant<NoPayer, PaidAiOff> v;

  static DecisionFail no_payer() { return {NoPayer{}}; }
  static DecisionFail paid_ai_off(paid_ai::Off reason) { return {PaidAiOff{reason}}; }
  bool operator==(const DecisionFail&) const = default;
};

}  // namespace tovra::decisions

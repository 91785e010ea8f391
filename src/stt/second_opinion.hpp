// The second opinion on a window: the same audio sent to a chat model that
// answers with text only. Its failures never fail a window.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "stt/cloud_request.hpp"

namespace tovra::stt {

struct AltFail {
  enum class Kind {
    Refused,  // the service refused the request itself: off for the rest of the run
    Failed,   // this window gets no second opinion
  };
  Kind kind;
  std::string message;
};

struct AltText {
  std::string text;
  std::optional<ai_provider::Billing> billing;
};

// The instruction the chat model gets, with the language when one is given.
std::string alt_instruction(const std::optional<std::string>& language);

// `sleeper` empty: the thread's own sleep.
std::expected<AltText, AltFail> request_alt_text_until(const ai_provider::Endpoint& endpoint, const SttConfig& config,
                                                      std::string_view text_model, std::string_view audio,
                                                      double window_seconds, const std::optional<std::string>& language,
                                                      bool announce_seconds, const StopCheck& stop,
                                                      const Transport& transport = {}, const Sleeper& sleeper = {});

}  // namespace tovra::stt

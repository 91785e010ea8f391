// The second opinion on a window: the same audio sent to a chat model that
// answers with text only. Its failures never fail a window.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <atomic>
#include <functional>
#include <mutex>

#include "stt/cache.hpp"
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

// What one run shares between its windows' second opinions.
struct AltRun {
  SttConfig config;                       // taken at the start of the run
  std::optional<std::string> text_model;  // none: the step never runs
  std::atomic<bool> off{false};           // set by a refused request, for the rest of the run
  std::shared_ptr<Cache> cache;
  std::optional<ai_provider::Endpoint> endpoint;
  bool saved_only = false;
  // Whether this project's paid AI may run now with the endpoint, asked on a cache miss.
  std::function<bool()> permit;
  Transport transport;
  Sleeper sleeper;
};

// One window's second-opinion slot, filled at most once.
struct AltSlot {
  std::mutex mu;
  std::optional<std::string> text;
};

// The second-opinion step of a window whose first reply was had: from the
// cache, or asked of the chat model when the run may pay for it.
void second_opinion_step(AltRun& run, AltSlot& slot, std::size_t window_index, std::string_view audio,
                         double window_seconds, const std::optional<std::string>& language, const StopCheck& stop);

}  // namespace tovra::stt

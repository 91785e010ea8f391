// One speech window's cloud transcription: sent to the payer chosen for the
// project (the user's own OpenRouter key or the maker's credit service),
// retried within a bounded budget, and read into a reply with word times.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai_provider/billing.hpp"
#include "ai_provider/endpoint.hpp"
#include "ai_provider/install.hpp"
#include "http/client.hpp"
#include "stt/config.hpp"
#include "stt/fail.hpp"
#include "stt/records.hpp"

namespace tovra::stt {

using Sleeper = std::function<void(std::chrono::nanoseconds)>;
using StopCheck = std::function<bool()>;  // empty: no stop check

struct Transcribed {
  Reply reply;
  std::optional<ai_provider::Billing> billing;
};

// How a window's request reaches the network; tests trust their own authority.
struct Transport {
  const ai_provider::Installed* installed = nullptr;  // where unusable paid answers are recorded
  std::optional<std::filesystem::path> ca_file;
};

// The window length as "x-tovra-audio-seconds" sends it: whole milliseconds
// written in seconds, trailing zeros and point removed ("2.007", "15.2", "3").
std::string audio_seconds_text(std::int64_t ms);
// The same from a length known only in seconds: rounded to whole
// microseconds first, then raised to the next millisecond; none when the
// length is not finite, negative or above 999999 s.
std::optional<std::string> audio_seconds_text(double seconds);

std::expected<Transcribed, SttFail> request_text_until(const ai_provider::Endpoint& endpoint, const SttConfig& config,
                                                       std::string_view audio, const std::optional<std::string>& language,
                                                       bool announce_seconds, const Sleeper& sleeper,
                                                       const StopCheck& stop, std::int64_t window_ms,
                                                       const Transport& transport = {});

// Sleeps `d` through `sleeper`; with a stop check in slices of at most 250 ms.
// False when the stop check fired first.
bool nap(const Sleeper& sleeper, std::chrono::nanoseconds d, const StopCheck& stop);

std::optional<std::string> refusal_detail(std::string_view body, const std::vector<std::string>& secrets);
std::optional<std::string> response_detail(const http::Response& response, const std::string& secret);

// Standard padded Base64.
std::string base64(std::string_view bytes);

}  // namespace tovra::stt

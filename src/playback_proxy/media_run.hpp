// Runs a media tool for the proxy encoder with the failure texts that the
// editor shows for source reads: "CANCELED", the Thai time-limit sentence,
// "SIDECAR_STALLED · ..." and "อ่านไฟล์ไม่สำเร็จ: [exit code N]\n<tail>".
#pragma once

#include <functional>
#include <string>

#include "error.hpp"
#include "process/command.hpp"
#include "process/watched.hpp"

namespace tovra::playback_proxy {

struct MediaRunSettings {
  size_t tail_chars = 1500;
  liveness::Limits limits = liveness::DEFAULT_LIMITS;
  liveness::Duration time_limit = std::chrono::seconds(7200);
  std::optional<liveness::Duration> busy_limit;
};

// The standard output text on success.
Result<std::string> run_media(process::Command command, const std::function<bool()>& cancel,
                              const MediaRunSettings& settings);

// The last `n` characters of `text` (whole UTF-8 characters).
std::string tail_chars(const std::string& text, size_t n);

}  // namespace tovra::playback_proxy

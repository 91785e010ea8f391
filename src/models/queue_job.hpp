// One render or export job of the queue, as the interface and the tools see it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovra::models {

struct QueueJob {
  std::string job_id;
  std::string project_id;
  std::string clip_id;
  std::string job_kind;
  std::string variant;
  std::string state;
  int64_t progress_bp = 0;
  std::optional<std::string> stage;
  int64_t queue_seq = 0;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
  std::optional<std::string> output_relpath;
};

// Every field as a key, in declaration order; an absent value is null.
nlohmann::ordered_json to_json(const QueueJob& r);

}  // namespace tovra::models

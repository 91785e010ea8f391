// One render or export job of the queue, as the interface and the tools see it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovra::models {

// Where a queue job is; stored and sent by its wire name.
enum class JobState { Queued, Running, Paused, Interrupted, Completed, Failed, Canceled };

// What a queue job makes: the clip's video, or an export of it.
enum class JobKind { Render, Export };

}  // namespace tovra::models

namespace tovra::json {
template <class E>
struct EnumNames;
template <>
struct EnumNames<models::JobState> {
  static constexpr std::array<std::string_view, 7> names{"queued",    "running", "paused",  "interrupted",
                                                         "completed", "failed",  "canceled"};
};
template <>
struct EnumNames<models::JobKind> {
  static constexpr std::array<std::string_view, 2> names{"render", "export"};
};
}  // namespace tovra::json

namespace tovra::models {

std::string_view wire_name(JobState state);
std::optional<JobState> job_state_named(std::string_view name);
std::string_view wire_name(JobKind kind);
// The kind a stored text names exactly; none for any other text.
std::optional<JobKind> job_kind_named(std::string_view name);

struct QueueJob {
  std::string job_id;
  std::string project_id;
  std::string clip_id;
  std::string job_kind;
  std::string variant;
  JobState state = JobState::Queued;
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

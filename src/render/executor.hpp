// What runs a render job: one operation that performs the job, reporting
// progress and asking whether it was canceled. The render queue hands each
// claimed job to one; render defines it so it knows nothing of the queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace tovra::render {

struct JobOutcome {
  enum class Kind { Completed, Canceled };
  Kind kind = Kind::Completed;
  // Relative to the project folder; absent when no file is recorded.
  std::optional<std::string> output;

  static JobOutcome completed(std::optional<std::string> output = std::nullopt) {
    return {Kind::Completed, std::move(output)};
  }
  static JobOutcome canceled() { return {Kind::Canceled, std::nullopt}; }
};

using ProgressReporter = std::function<void(int64_t progress_bp, std::string_view stage)>;
using CancelCheck = std::function<bool()>;

class RenderExecutor {
 public:
  virtual ~RenderExecutor() = default;
  virtual Result<JobOutcome> run(const std::string& job_id, const ProgressReporter& report, const CancelCheck& canceled) = 0;
};

}  // namespace tovra::render

// The render executor the queue runs its jobs through. Rendering clips is not built yet: every
// job fails with a coded error instead of pretending to render.
#pragma once

#include <filesystem>

#include "db/control_db.hpp"
#include "render/executor.hpp"

namespace tovra::render::ffmpeg {

inline constexpr const char* kRenderUnavailable =
    "RENDER_UNAVAILABLE · rendering clips is not available in this version yet";

class FfmpegExecutor final : public RenderExecutor {
 public:
  FfmpegExecutor(std::filesystem::path data_dir, db::SharedControl control, bool allow_motion)
      : data_dir_(std::move(data_dir)), control_(std::move(control)), allow_motion_(allow_motion) {}

  Result<JobOutcome> run(const std::string& job_id, const ProgressReporter& report,
                                const CancelCheck& canceled) override;

 private:
  std::filesystem::path data_dir_;
  db::SharedControl control_;
  bool allow_motion_;
};

}  // namespace tovra::render::ffmpeg

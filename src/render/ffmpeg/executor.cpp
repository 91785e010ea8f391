#include "render/ffmpeg/executor.hpp"

#include "log.hpp"

namespace tovra::render::ffmpeg {

Result<JobOutcome> FfmpegExecutor::run(const std::string&, const ProgressReporter&,
                                              const CancelCheck&) {
  log::warn_once("tovra::render::ffmpeg", "rendering clips is not available yet");
  return fail(AppError::other(kRenderUnavailable));
}

}  // namespace tovra::render::ffmpeg

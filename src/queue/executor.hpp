// The render queue runs each claimed job through render's executor.
#pragma once

#include "render/executor.hpp"

namespace tovra::queue {

using render::CancelCheck;
using render::JobOutcome;
using render::ProgressReporter;
using render::RenderExecutor;

}  // namespace tovra::queue

#include "drop_import/progress.hpp"

namespace tovra::drop_import {

ProgressEmitter::ProgressEmitter(events::Sink& sink, Clock clock)
    : sink_(sink), clock_(std::move(clock)), last_(clock_() - std::chrono::seconds(1)) {}

void ProgressEmitter::operator()(const DropCopyProgress& progress) {
  const auto now = clock_();
  if (progress.copied_bytes < progress.total_bytes && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  try {
    sink_.emit(events::kDropCopy, events::Payload(to_compact(progress)));
  } catch (...) {
    // The front-end missing one progress event must never stop a copy.
  }
}

}  // namespace tovra::drop_import

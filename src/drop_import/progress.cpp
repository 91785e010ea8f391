#include "drop_import/progress.hpp"

namespace tovra::drop_import {

ProgressEmitter::ProgressEmitter(queue::EventSink& sink, Clock clock)
    : sink_(sink), clock_(std::move(clock)), last_(clock_() - std::chrono::seconds(1)) {}

void ProgressEmitter::operator()(const DropCopyProgress& progress) {
  const auto now = clock_();
  if (progress.copied_bytes < progress.total_bytes && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  try {
    // The sink's payload type keeps keys sorted; listeners read them by name.
    sink_.emit(kDropCopyEvent, nlohmann::json{{"file", progress.file},
                                              {"index", progress.index},
                                              {"count", progress.count},
                                              {"copiedBytes", progress.copied_bytes},
                                              {"totalBytes", progress.total_bytes}});
  } catch (...) {
    // The front-end missing one progress event must never stop a copy.
  }
}

}  // namespace tovra::drop_import

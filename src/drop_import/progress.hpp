// The "tovra://drop-copy" events of a copy run, at most one per 200 ms.
#pragma once

#include <chrono>
#include <functional>

#include "drop_import/records.hpp"
#include "events.hpp"

namespace tovra::drop_import {


class ProgressEmitter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit ProgressEmitter(events::Sink& sink, Clock clock = &std::chrono::steady_clock::now);

  // Sends the event when the run's bytes are all done or 200 ms have passed
  // since the last one; the first call always sends. Send failures are ignored.
  void operator()(const DropCopyProgress& progress);

 private:
  events::Sink& sink_;
  Clock clock_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace tovra::drop_import

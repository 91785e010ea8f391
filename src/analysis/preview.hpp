// Background source previews: resumed for registered projects at start-up,
// and held back while a render job needs the processor.
#pragma once

#include "db/sqlite.hpp"
#include "events.hpp"

namespace tovra::analysis::preview {

// The caller holds the control database lock.
void schedule_registered(db::Connection& control, const events::SharedSink& sink);

// While a hold exists, background previews pause so renders get the processor.
class CpuHold {
 public:
  CpuHold();
  ~CpuHold();
  CpuHold(const CpuHold&) = delete;
  CpuHold& operator=(const CpuHold&) = delete;
};

CpuHold cpu_hold();
// The number of holds active right now.
int holds();

}  // namespace tovra::analysis::preview

namespace tovra::analysis::tags {
// The caller holds the control database lock.
void schedule_registered(db::Connection& control, const events::SharedSink& sink);
}  // namespace tovra::analysis::tags

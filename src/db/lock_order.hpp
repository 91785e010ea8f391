// The one lock order of every project-changing path:
//   project creation  ->  storyboard push gate  ->  project gate  ->  source analysis
//   ->  control database  ->  open project's handle.
// The source-analysis lock of a project is held by an analysis run for its
// whole length and tried by a transcript edit, so the two never interleave.
// A thread may take a later lock while holding an earlier one, never the reverse.
// Each holder registers its level for the thread; taking a lock out of order is
// reported (and stops debug builds), so a new feature cannot add the reverse order
// unnoticed. The render permit is never held while waiting for a project gate.
#pragma once

#include <optional>
#include <string>

namespace tovra::db::lock_order {

enum class Level { Creation = 0, PushGate = 1, Gate = 2, SourceAnalysis = 3, ControlDb = 4, ProjectHandle = 5 };

const char* level_name(Level level);

// The violation that taking `level` now would be on this thread, if any.
std::optional<std::string> violation(Level level);

// Registers a held lock of `level` on this thread for the scope's life.
// Taking it out of order aborts in debug builds and logs an error otherwise.
class Held {
 public:
  explicit Held(Level level);
  ~Held();
  Held(Held&& o) noexcept;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Held& operator=(Held&&) = delete;

 private:
  Level level_;
  bool active_;
};

// How many locks of `level` this thread holds now (tests and assertions).
int held_count(Level level);

// For waits that must hold no lock of this order (the prepare handshake waits up
// to 12 s): reports a held lock like an order violation.
void expect_none_held(const char* what);

}  // namespace tovra::db::lock_order

#include "db/lock_order.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "log.hpp"

namespace tovra::db::lock_order {
namespace {

thread_local std::vector<Level> held;

}  // namespace

const char* level_name(Level level) {
  switch (level) {
    case Level::Creation: return "project creation";
    case Level::PushGate: return "storyboard push gate";
    case Level::Gate: return "project gate";
    case Level::SourceAnalysis: return "source analysis lock";
    case Level::ControlDb: return "control database";
    case Level::ProjectHandle: return "project handle";
  }
  return "lock";
}

std::optional<std::string> violation(Level level) {
  for (Level h : held) {
    // The control database is one non-recursive lock: taking it twice deadlocks.
    if (h == level && level == Level::ControlDb)
      return std::string("lock order: taking the control database while already holding it");
    if (static_cast<int>(h) > static_cast<int>(level))
      return std::string("lock order: taking the ") + level_name(level) + " while holding the " + level_name(h) +
             " (order is project creation, storyboard push gate, project gate, source analysis lock, control database, "
             "project handle)";
  }
  return std::nullopt;
}

Held::Held(Level level) : level_(level), active_(true) {
  if (auto v = violation(level)) {
    log::error("tovra::db", *v);
#ifndef NDEBUG
    std::abort();
#endif
  }
  held.push_back(level);
}

Held::Held(Held&& o) noexcept : level_(o.level_), active_(o.active_) { o.active_ = false; }

Held::~Held() {
  if (!active_) return;
  auto it = std::find(held.rbegin(), held.rend(), level_);
  if (it != held.rend()) held.erase(std::next(it).base());
}

void expect_none_held(const char* what) {
  if (held.empty()) return;
  log::error("tovra::db", std::string("lock order: ") + what + " while holding the " +
                                             level_name(held.back()));
#ifndef NDEBUG
  std::abort();
#endif
}

int held_count(Level level) { return static_cast<int>(std::count(held.begin(), held.end(), level)); }

}  // namespace tovra::db::lock_order

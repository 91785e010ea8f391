#include "analysis/project_lock.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "log.hpp"
#include "path/contain.hpp"

namespace tovra::analysis {

struct AnalysisLock::Slot {
  std::mutex mu;
};

namespace {

// The slots this thread holds: taking one of them again would deadlock, and
// trying it again is undefined for a std::mutex.
thread_local std::vector<const AnalysisLock::Slot*> held_here;

bool held_by_this_thread(const AnalysisLock::Slot* slot) {
  return std::find(held_here.begin(), held_here.end(), slot) != held_here.end();
}

struct Slots {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<AnalysisLock::Slot>, std::less<>> by_folder;
};

Slots& slots() {
  static Slots* s = new Slots();
  return *s;
}

// The canonical folder when it exists; otherwise the absolute, normalised
// spelling (a folder that does not exist yet still gets one lock).
std::string key_of(const std::filesystem::path& folder) {
  if (auto c = path::canonicalize(folder)) return c->string();
  std::error_code ec;
  auto abs = std::filesystem::absolute(folder, ec);
  return (ec ? folder : abs).lexically_normal().string();
}

std::shared_ptr<AnalysisLock::Slot> slot_for(const std::filesystem::path& folder) {
  auto key = key_of(folder);
  auto& s = slots();
  std::lock_guard lock(s.mu);
  auto& slot = s.by_folder[key];
  if (!slot) slot = std::make_shared<AnalysisLock::Slot>();
  return slot;
}

}  // namespace

// The order is registered before waiting, so a reversed order is reported
// instead of deadlocking.
AnalysisLock::AnalysisLock(std::shared_ptr<Slot> slot, bool try_only)
    : slot_(std::move(slot)),
      order_(db::lock_order::Level::SourceAnalysis),
      lock_(try_only ? std::unique_lock<std::mutex>(slot_->mu, std::try_to_lock)
                     : std::unique_lock<std::mutex>(slot_->mu)) {
  if (lock_.owns_lock()) held_here.push_back(slot_.get());
}

AnalysisLock::~AnalysisLock() {
  if (!lock_.owns_lock()) return;
  auto it = std::find(held_here.rbegin(), held_here.rend(), slot_.get());
  if (it != held_here.rend()) held_here.erase(std::next(it).base());
}

AnalysisLock lock_analysis(const std::filesystem::path& project_folder) {
  auto slot = slot_for(project_folder);
  if (held_by_this_thread(slot.get())) {
    log::error("tovra::analysis", "lock order: taking the source analysis lock of " + project_folder.string() +
                                      " while this thread holds it");
#ifndef NDEBUG
    std::abort();
#endif
  }
  return AnalysisLock(std::move(slot), false);
}

std::optional<AnalysisLock> try_lock_analysis(const std::filesystem::path& project_folder) {
  auto slot = slot_for(project_folder);
  if (held_by_this_thread(slot.get())) return std::nullopt;
  AnalysisLock held(std::move(slot), true);
  if (!held.lock_.owns_lock()) return std::nullopt;
  return held;
}

}  // namespace tovra::analysis

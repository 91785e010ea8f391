#include "analysis/project_lock.hpp"

#include <map>

#include "path/contain.hpp"

namespace tovra::analysis {

struct AnalysisLock::Slot {
  std::mutex mu;
};

namespace {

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
                     : std::unique_lock<std::mutex>(slot_->mu)) {}

AnalysisLock lock_analysis(const std::filesystem::path& project_folder) {
  return AnalysisLock(slot_for(project_folder), false);
}

std::optional<AnalysisLock> try_lock_analysis(const std::filesystem::path& project_folder) {
  AnalysisLock held(slot_for(project_folder), true);
  if (!held.lock_.owns_lock()) return std::nullopt;
  return held;
}

}  // namespace tovra::analysis

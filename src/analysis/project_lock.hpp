// One process-wide lock per project folder for the source analysis: an analysis
// run holds it for the whole run, and a transcript edit only tries it, so an
// edit never lands between the run's read and its write of the same evidence
// (which would silently drop the user's correction). Projects are told apart
// by their canonical folder, so two spellings of one folder share the lock.
// Lock order: project gate, then this lock, then the control database. The
// lock is released on the thread that took it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "db/lock_order.hpp"

namespace tovra::analysis {

class AnalysisLock {
 public:
  AnalysisLock(AnalysisLock&&) noexcept = default;
  ~AnalysisLock();
  AnalysisLock(const AnalysisLock&) = delete;
  AnalysisLock& operator=(const AnalysisLock&) = delete;
  AnalysisLock& operator=(AnalysisLock&&) = delete;

  struct Slot;

 private:
  friend std::optional<AnalysisLock> try_lock_analysis(const std::filesystem::path& project_folder);
  friend AnalysisLock lock_analysis(const std::filesystem::path& project_folder);
  // Registers the lock-order level, then waits (or only tries, `try_only`).
  AnalysisLock(std::shared_ptr<Slot> slot, bool try_only);

  std::shared_ptr<Slot> slot_;  // keeps the mutex alive while held
  db::lock_order::Held order_;
  std::unique_lock<std::mutex> lock_;
};

// Waits for the project's analysis lock (the analysis run).
AnalysisLock lock_analysis(const std::filesystem::path& project_folder);
// Takes the lock only when it is free now; none while it is held.
std::optional<AnalysisLock> try_lock_analysis(const std::filesystem::path& project_folder);

}  // namespace tovra::analysis

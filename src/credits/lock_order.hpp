// The credit client's lock order: the refund lock before the sync lock, never
// the reverse (a refund notes balances, which takes the sync lock; a sync
// releases its lock before it retries refunds). The sync lock is taken through
// SyncHeld, which records it for the thread, and the refund lock's takers check
// that record: a reversed order is reported (and stops debug builds) instead of
// waiting for the deadlock it would one day cause.
#pragma once

#include <mutex>

namespace tovra::credits {

class SyncHeld {
 public:
  explicit SyncHeld(std::mutex& m);
  ~SyncHeld();
  SyncHeld(const SyncHeld&) = delete;
  SyncHeld& operator=(const SyncHeld&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

// Whether this thread holds the sync lock now.
bool sync_lock_held();
// Reports taking the refund lock while this thread holds the sync lock.
void expect_no_sync_lock(const char* what);

}  // namespace tovra::credits

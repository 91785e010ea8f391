#include "credits/lock_order.hpp"

#include <cassert>
#include <string>

#include "log.hpp"

namespace tovra::credits {
namespace {
thread_local int sync_depth = 0;
}

SyncHeld::SyncHeld(std::mutex& m) : lock_(m) { ++sync_depth; }
SyncHeld::~SyncHeld() { --sync_depth; }

bool sync_lock_held() { return sync_depth > 0; }

void expect_no_sync_lock(const char* what) {
  if (!sync_lock_held()) return;
  log::error("tovra::credits", std::string("lock order: ") + what + " while the sync lock is held");
  assert(!"the refund lock is taken before the sync lock, never after it");
}

}  // namespace tovra::credits

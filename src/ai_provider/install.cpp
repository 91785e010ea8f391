#include "ai_provider/install.hpp"

#include <mutex>

namespace tovra::ai_provider {
namespace {
std::mutex mu;
db::SharedControl control_db;
credits::SharedCredits credit_service;
bool done = false;
}  // namespace

void install(db::SharedControl control, credits::SharedCredits credits) {
  std::lock_guard lock(mu);
  if (done) return;
  control_db = std::move(control);
  credit_service = std::move(credits);
  done = true;
}

db::SharedControl installed_control() {
  std::lock_guard lock(mu);
  return control_db;
}

credits::SharedCredits installed_credits() {
  std::lock_guard lock(mu);
  return credit_service;
}

}  // namespace tovra::ai_provider

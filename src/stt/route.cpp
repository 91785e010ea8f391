#include "stt/route.hpp"

#include <mutex>
#include <optional>

#include "ai_provider/payers.hpp"
#include "paid_ai/per_project.hpp"
#include "stt/invalidate.hpp"

namespace tovra::stt {
namespace {

// The cached answer of `enabled`; process-wide, as every key change clears it.
struct KeyPresent {
  std::mutex mu;
  std::optional<bool> answer;
};

KeyPresent& key_present() {
  static KeyPresent k;
  return k;
}

}  // namespace

bool enabled(const ai_provider::Installed* inst) {
  auto& k = key_present();
  std::lock_guard lock(k.mu);
  if (!k.answer) k.answer = ai_provider::current_stt(inst).has_value();
  return *k.answer;
}

void invalidate() {
  auto& k = key_present();
  std::lock_guard lock(k.mu);
  k.answer.reset();
}

bool cloud_for(const ai_provider::Installed* inst, const std::filesystem::path& path) {
  if (!enabled(inst)) return false;
  return ai_provider::auto_stt(inst, path).has_value();
}

}  // namespace tovra::stt

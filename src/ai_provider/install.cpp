#include "ai_provider/install.hpp"

#include "app_context.hpp"

namespace tovra::ai_provider {

void Installation::install(db::SharedControl control, credits::SharedCredits credits, SlotReader slots) {
  {
    std::lock_guard lock(mu_);
    if (!value_) {
      value_.emplace(Installed{std::move(control), std::move(credits), std::move(slots)});
      ready_.store(&*value_, std::memory_order_release);
    }
  }
}

const Installed* installed(const AppContext& context) {
  return context.ai_installation ? context.ai_installation->get() : nullptr;
}

Result<std::optional<std::string>> read_ai_source_result(db::Connection& c) {
  auto st = TRY(c.prepare("SELECT ai_source FROM app_settings WHERE singleton_id=1"));
  if (!TRY(st.step())) return fail(AppError::db(db::kNoRowsText));
  return st.opt_text(0);
}

}  // namespace tovra::ai_provider

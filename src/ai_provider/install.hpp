// What start-up installs for every paid AI call: the control database and the
// credit account. It travels in the application's context; until start-up has
// filled it, paid calls behave as if there were no setting and no credits.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/control_db.hpp"

namespace tovra {
struct AppContext;
}

// The credit client builds on this module's endpoints and billing: only its
// name is needed here.
namespace tovra::credits {
class Credits;
using SharedCredits = std::shared_ptr<Credits>;
}  // namespace tovra::credits

namespace tovra::ai_provider {

// Reads one key slot by name (the key slots of the account module in use).
using SlotReader = std::function<std::optional<std::string>(std::string_view slot)>;

struct Installed {
  db::SharedControl control;
  credits::SharedCredits credits;
  // Where payer choice reads the user's keys; empty: the account's key slots.
  // Tests put their own keys here instead of the machine's keychain.
  SlotReader slots = {};
};

// Filled at most once and never cleared, so a reader may keep the pointer it got.
class Installation {
 public:
  // The first call fills it; later calls change nothing. The caller then has
  // the speech route work out again whether cloud speech is available
  // (`stt::invalidate`: the speech module builds on this one).
  void install(db::SharedControl control, credits::SharedCredits credits, SlotReader slots = {});
  // Nothing until installed.
  const Installed* get() const { return ready_.load(std::memory_order_acquire); }

 private:
  std::mutex mu_;
  std::optional<Installed> value_;
  std::atomic<const Installed*> ready_{nullptr};
};

// The installation the context carries; nothing when there is none yet.
const Installed* installed(const AppContext& context);

// The `ai_source` setting on a held connection: no value for a null column;
// a failing statement or a missing settings row is the failure.
Result<std::optional<std::string>> read_ai_source_result(db::Connection& c);

// Runs `f(connection, source, project)` under the control database lock with
// the AI source setting read; nothing when nothing is installed or the setting
// cannot be read (no settings row included), and then `f` does not run.
// `f` must not take the control database again.
template <class F>
auto with_control(const Installed* inst, const std::optional<std::string>& project, F&& f)
    -> std::optional<std::invoke_result_t<F&, db::Connection&, const std::optional<std::string>&,
                                          const std::optional<std::string>&>> {
  using R = std::invoke_result_t<F&, db::Connection&, const std::optional<std::string>&,
                                 const std::optional<std::string>&>;
  if (!inst || !inst->control) return std::nullopt;
  return inst->control->read([&](db::Connection& c) -> std::optional<R> {
    auto source = read_ai_source_result(c);
    if (!source) return std::nullopt;
    return std::optional<R>(f(c, *source, project));
  });
}


}  // namespace tovra::ai_provider

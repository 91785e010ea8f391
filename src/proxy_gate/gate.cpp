#include "proxy_gate/gate.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "log.hpp"

namespace tovra::proxy_gate {
namespace {

constexpr log::Target kLogTarget = "tovra::proxy_gate";
constexpr Duration kMinute = std::chrono::minutes(1);

bool whole_origin(std::string_view code) { return code == "TOO_MANY_IN_FLIGHT" || code == "TOO_MANY_FAILURES"; }

template <class Map>
std::optional<Moment> find(const Map& m, std::string_view kind) {
  auto it = m.find(kind);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<Duration> Server::pause_left(std::string_view kind, Moment now) const {
  std::optional<Moment> end = pause;
  if (auto k = find(kind_pause, kind)) end = end ? std::max(*end, *k) : *k;
  if (!end || now >= *end) return std::nullopt;
  return *end - now;
}

std::string origin(std::string_view address) {
  size_t from = 0;
  if (auto scheme = address.find("://"); scheme != std::string_view::npos) from = scheme + 3;
  auto slash = address.find('/', from);
  return std::string(slash == std::string_view::npos ? address : address.substr(0, slash));
}

Duration spacing(uint32_t per_minute) { return kMinute / per_minute; }

Pass& Pass::operator=(Pass&& o) noexcept {
  if (this != &o) {
    release();
    gate_ = std::exchange(o.gate_, nullptr);
    origin_ = std::move(o.origin_);
  }
  return *this;
}

void Pass::release() {
  if (auto* g = std::exchange(gate_, nullptr)) g->leave(origin_);
}

Server& Gate::server_locked(std::string_view origin) {
  auto it = servers_.find(origin);
  if (it == servers_.end()) it = servers_.emplace(std::string(origin), Server{}).first;
  return it->second;
}

Server Gate::server(std::string_view origin) {
  std::lock_guard lock(mu_);
  auto it = servers_.find(origin);
  return it == servers_.end() ? Server{} : it->second;
}

void Gate::leave(const std::string& origin) {
  {
    std::lock_guard lock(mu_);
    auto& s = server_locked(origin);
    if (s.in_flight > 0) --s.in_flight;
  }
  // Every origin's waiters share the one condition variable: all re-check.
  cv_.notify_all();
}

bool Gate::sleep_until(Moment at, const Cancelled& cancelled) {
  while (true) {
    if (cancelled()) return false;
    Moment now = clock_.now();
    if (now >= at) return true;
    clock_.sleep(std::min<Duration>(at - now, kSlice));
  }
}

std::optional<Pass> Gate::enter_until(std::string_view address, std::string_view kind,
                                      std::optional<uint32_t> per_minute, bool counted, const Cancelled& cancelled) {
  const bool chat_work = chat();
  const std::string from = origin(address);
  std::unique_lock lock(mu_);

  while (true) {
    if (cancelled()) return std::nullopt;
    auto left = server_locked(from).pause_left(kind, clock_.now());
    if (!left) break;
    clock_.wait(cv_, lock, std::min<Duration>(*left, kSlice));
  }

  if (per_minute && *per_minute > 0) {
    Moment now = clock_.now();
    auto& slots = server_locked(from).next_slot;
    auto next = find(slots, kind);
    Moment start = next && *next > now ? *next : now;
    slots.insert_or_assign(std::string(kind), start + spacing(*per_minute));
    if (start > now) {
      lock.unlock();
      if (!sleep_until(start, cancelled)) return std::nullopt;
      lock.lock();
    }
  }

  Pass pass;
  if (counted && !chat_work) {
    while (true) {
      if (cancelled()) return std::nullopt;
      auto& s = server_locked(from);
      if (auto left = s.pause_left(kind, clock_.now())) {
        clock_.wait(cv_, lock, std::min<Duration>(*left, kSlice));
      } else if (s.in_flight >= kMaxInFlight) {
        clock_.wait(cv_, lock, kSlice);
      } else {
        ++s.in_flight;
        pass = Pass(this, from);
        break;
      }
    }
  }
  lock.unlock();

  // A cancelled spacing drops the pass, giving a counted place back.
  if (!space_out(from, kind, per_minute, cancelled)) return std::nullopt;
  return pass;
}

std::optional<Pass> Gate::enter(std::string_view address, std::string_view kind, std::optional<uint32_t> per_minute,
                                bool counted) {
  return enter_until(address, kind, per_minute, counted, [] { return false; });
}

bool Gate::space_out(std::string_view origin, std::string_view kind, std::optional<uint32_t> per_minute,
                     const Cancelled& cancelled) {
  if (!per_minute || *per_minute == 0) return true;
  Moment start;
  {
    std::lock_guard lock(mu_);
    Moment now = clock_.now();
    auto& starts = server_locked(origin).last_start;
    auto last = find(starts, kind);
    start = last ? std::max(now, *last + spacing(*per_minute)) : now;
    starts.insert_or_assign(std::string(kind), start);
  }
  return sleep_until(start, cancelled);
}

void Gate::rate_limited(std::string_view address, std::string_view kind, std::string_view code,
                        std::optional<Duration> retry_after) {
  const Moment now = clock_.now();
  const Moment end = now + retry_after.value_or(kDefaultPause);
  const std::string from = origin(address);
  {
    std::lock_guard lock(mu_);
    auto& s = server_locked(from);
    if (whole_origin(code)) {
      s.pause = s.pause ? std::max(*s.pause, end) : end;
    } else {
      auto [it, fresh] = s.kind_pause.try_emplace(std::string(kind), end);
      if (!fresh) it->second = std::max(it->second, end);
    }
  }
  double seconds = std::chrono::duration<double>(end - now).count();
  log::info(kLogTarget, fmt::format("proxy gate: {} paused {:.1f}s after HTTP 429 {}", kind, seconds, code));
}

Gate& gate() {
  static Gate the_gate(steady_clock());
  return the_gate;
}

std::optional<Pass> enter_until(std::string_view address, std::string_view kind, std::optional<uint32_t> per_minute,
                                bool counted, const Cancelled& cancelled) {
  return gate().enter_until(address, kind, per_minute, counted, cancelled);
}

std::optional<Pass> enter(std::string_view address, std::string_view kind, std::optional<uint32_t> per_minute,
                          bool counted) {
  return gate().enter(address, kind, per_minute, counted);
}

void rate_limited(std::string_view address, std::string_view kind, std::string_view code,
                  std::optional<Duration> retry_after) {
  gate().rate_limited(address, kind, code, retry_after);
}

bool space_out(std::string_view origin, std::string_view kind, std::optional<uint32_t> per_minute,
               const Cancelled& cancelled) {
  return gate().space_out(origin, kind, per_minute, cancelled);
}

namespace detail {
bool& chat_flag() {
  thread_local bool flag = false;
  return flag;
}
bool& analysis_flag() {
  thread_local bool flag = false;
  return flag;
}
}  // namespace detail

bool chat() { return detail::chat_flag(); }
bool analysis() { return detail::analysis_flag(); }

}  // namespace tovra::proxy_gate

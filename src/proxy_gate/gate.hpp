// Pacing of paid calls per service origin (scheme, host and port): a call
// waits while its kind or the whole origin is paused after a refusal, starts
// of one kind are spaced to a number per minute, and at most eight counted
// calls are in flight per origin. One gate serves the whole process, so one
// refusal slows every caller of that service.
//
// No lock is held while a caller sleeps, and every sleep or wait is cut into
// slices of at most 250 ms, so a cancelled caller leaves within one slice.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "proxy_gate/clock.hpp"

namespace tovra::proxy_gate {

using namespace std::chrono_literals;

inline constexpr Duration kSlice = 250ms;
inline constexpr unsigned kMaxInFlight = 8;
// The pause after a refusal that gave no usable Retry-After.
inline constexpr Duration kDefaultPause = 5s;

// Answers yes once the caller no longer wants to wait; asked at least once a slice.
using Cancelled = std::function<bool()>;

// The pacing state of one origin. Entries are never removed: a pause simply lies in the past.
struct Server {
  std::map<std::string, Moment, std::less<>> kind_pause;
  std::map<std::string, Moment, std::less<>> next_slot;
  std::map<std::string, Moment, std::less<>> last_start;
  unsigned in_flight = 0;
  std::optional<Moment> pause;

  // How long a call of `kind` must still wait at `now`; nothing when it may go.
  std::optional<Duration> pause_left(std::string_view kind, Moment now) const;
};

// The prefix of `address` before the first "/" after its "://" (from the
// start when there is none); the whole address when no "/" follows.
std::string origin(std::string_view address);

// 60 s divided by `per_minute`, exact to the nanosecond.
Duration spacing(uint32_t per_minute);

class Gate;

// The permission of one paid call to start. A counted pass gives its place in
// flight back when dropped and wakes every waiter; an uncounted one does nothing.
class Pass {
 public:
  Pass(Pass&& o) noexcept : gate_(std::exchange(o.gate_, nullptr)), origin_(std::move(o.origin_)) {}
  Pass& operator=(Pass&& o) noexcept;
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;
  ~Pass() { release(); }

  bool counted() const { return gate_ != nullptr; }
  // Gives the place back now instead of at the end of the scope.
  void release();

 private:
  friend class Gate;
  Pass() = default;
  Pass(Gate* gate, std::string origin) : gate_(gate), origin_(std::move(origin)) {}
  Gate* gate_ = nullptr;
  std::string origin_;
};

class Gate {
 public:
  explicit Gate(Clock& clock) : clock_(clock) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // Waits until a call of `kind` to `address` may start and gives its pass;
  // nothing once `cancelled` says yes. Calls on a thread marked as chat work
  // are never counted in flight, but still wait out pauses and spacing.
  std::optional<Pass> enter_until(std::string_view address, std::string_view kind, std::optional<uint32_t> per_minute,
                                  bool counted, const Cancelled& cancelled);
  std::optional<Pass> enter(std::string_view address, std::string_view kind, std::optional<uint32_t> per_minute,
                            bool counted);
  // Records a refusal: the whole origin pauses for "TOO_MANY_IN_FLIGHT" and
  // "TOO_MANY_FAILURES", only the kind for any other code. A pause never
  // becomes shorter. Waiters notice it within one slice.
  void rate_limited(std::string_view address, std::string_view kind, std::string_view code,
                    std::optional<Duration> retry_after);
  // Keeps starts of one kind at least 60 s / n apart; no means cancelled.
  bool space_out(std::string_view origin, std::string_view kind, std::optional<uint32_t> per_minute,
                 const Cancelled& cancelled);

  // A copy of one origin's state (an empty one for an unknown origin).
  Server server(std::string_view origin);
  Clock& clock() { return clock_; }

 private:
  friend class Pass;
  Server& server_locked(std::string_view origin);
  void leave(const std::string& origin);
  // Sleeps until `at` in slices; false when cancelled first.
  bool sleep_until(Moment at, const Cancelled& cancelled);

  Clock& clock_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Server, std::less<>> servers_;
};

// The process's one gate, on the machine's monotonic clock.
Gate& gate();

std::optional<Pass> enter_until(std::string_view address, std::string_view kind, std::optional<uint32_t> per_minute,
                                bool counted, const Cancelled& cancelled);
std::optional<Pass> enter(std::string_view address, std::string_view kind, std::optional<uint32_t> per_minute,
                          bool counted);
void rate_limited(std::string_view address, std::string_view kind, std::string_view code,
                  std::optional<Duration> retry_after);
bool space_out(std::string_view origin, std::string_view kind, std::optional<uint32_t> per_minute,
               const Cancelled& cancelled);

// Per-thread marks: chat-driven paid work (not counted in flight) and
// background analysis. A thread that hands paid work to others sets them there.
bool chat();
bool analysis();

namespace detail {
bool& chat_flag();
bool& analysis_flag();

// Puts a flag's previous value back when it ends, also while unwinding.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag), previous_(std::exchange(flag, true)) {}
  ~FlagScope() { flag_ = previous_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool previous_;
};
}  // namespace detail

template <class F>
decltype(auto) as_chat(F&& f) {
  detail::FlagScope scope(detail::chat_flag());
  return std::forward<F>(f)();
}

template <class F>
decltype(auto) as_analysis(F&& f) {
  detail::FlagScope scope(detail::analysis_flag());
  return std::forward<F>(f)();
}

}  // namespace tovra::proxy_gate

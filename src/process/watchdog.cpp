#include "process/watchdog.hpp"

#include <time.h>

#include <thread>

#include <fmt/format.h>

namespace tovra::liveness {
namespace {

// Saturating difference: a later `b` gives zero rather than a negative span.
Duration since(Duration now, Duration then) { return now > then ? now - then : Duration::zero(); }

int64_t whole_seconds(Duration d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

}  // namespace

Watchdog::Watchdog(const Limits& limits, Duration now, std::optional<Duration> first_cpu)
    : last_output(now), limits_(limits), last_check_(now) {
  samples_.push_back(Sample{now, first_cpu});
}

std::optional<Stall> Watchdog::check(Duration now, const CpuProbe& cpu) {
  const Duration silence = since(now, last_output);
  Duration silence_limit = limits_.max_silence;
  if (busy && busy_limit) silence_limit = std::max(limits_.max_silence, *busy_limit);
  if (silence >= silence_limit) return Stall{silence, std::nullopt};

  if (since(now, last_check_) < limits_.check_every) return std::nullopt;
  last_check_ = now;
  const std::optional<Duration> cpu_now = cpu ? cpu() : std::nullopt;

  if (!samples_.empty() && cpu_now && samples_.back().cpu && *cpu_now >= *samples_.back().cpu) {
    busy = (*cpu_now - *samples_.back().cpu) >= limits_.min_cpu;
    if (busy) ++busy_count;
  } else {
    busy = false;
  }

  while (samples_.size() >= 2 && since(now, samples_[1].at) >= limits_.idle_window) samples_.pop_front();

  std::optional<Stall> stall;
  const Sample& oldest = samples_.front();
  if (silence >= limits_.idle_window && since(now, oldest.at) >= limits_.idle_window && oldest.cpu && cpu_now &&
      *cpu_now >= *oldest.cpu) {
    const Duration progress = *cpu_now - *oldest.cpu;
    if (progress < limits_.min_cpu) stall = Stall{silence, progress};
  }
  samples_.push_back(Sample{now, cpu_now});
  return stall;
}

Duration RealClock::now() { return std::chrono::steady_clock::now() - start_; }

void RealClock::sleep(Duration d) { std::this_thread::sleep_for(d); }

BootClock::BootClock() : start_(Duration::zero()) { start_ = now(); }

Duration BootClock::now() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec) - start_;
}

void BootClock::sleep(Duration d) { std::this_thread::sleep_for(d); }

void EagerClock::sleep(Duration requested) {
  const Duration pause = std::min(requested, step_);
  step_ = std::min(requested, pause * 2);
  inner_.sleep(pause);
}

Outcome watch(const Limits& limits, Duration poll, Duration overall_limit, Clock& clock, const Probes& probes,
              std::optional<Duration> busy_limit) {
  WatchHooks hooks;
  hooks.busy_limit = busy_limit;
  return watch(limits, poll, overall_limit, clock, probes, hooks);
}

Outcome watch(const Limits& limits, Duration poll, Duration overall_limit, Clock& clock, const Probes& probes,
              const WatchHooks& hooks) {
  const Duration start = clock.now();
  Duration slept = Duration::zero();
  Duration previous = start;
  // Every limit is measured in active time: time since the start less the
  // gaps taken as the computer's sleep.
  auto active_at = [&](Duration now) { return since(since(now, start), slept); };
  uint64_t seen = probes.output_bytes();
  Watchdog dog(limits, Duration::zero(), probes.cpu_time ? probes.cpu_time() : std::nullopt);
  dog.busy_limit = hooks.busy_limit;
  uint64_t busy_reported = 0;
  for (;;) {
    const bool cancelled = probes.cancelled && probes.cancelled();
    const Duration now = clock.now();
    const Duration gap = since(now, previous);
    previous = now;
    if (hooks.sleep_gap && gap > *hooks.sleep_gap) {
      slept += gap;
      if (hooks.on_slept) hooks.on_slept(gap);
      if (hooks.on_busy) hooks.on_busy(active_at(now));
    }
    const Duration active = active_at(now);
    if (cancelled) return {Outcome::Kind::Cancelled, std::nullopt};
    if (probes.exited()) return {Outcome::Kind::Exited, std::nullopt};
    if (active >= overall_limit) return {Outcome::Kind::TimedOut, std::nullopt};
    const uint64_t count = probes.output_bytes();
    if (count != seen) {
      dog.last_output = active;
      seen = count;
    }
    if (auto stall = dog.check(active, probes.cpu_time)) return {Outcome::Kind::Stalled, stall};
    if (hooks.on_busy && dog.busy_count > busy_reported) {
      busy_reported = dog.busy_count;
      hooks.on_busy(active);
    }
    clock.sleep(poll);
  }
}

std::string stall_text(const std::string& program, const Stall& stall) {
  return fmt::format("LIVENESS_STALLED · {}: {}", program, stall_reason(stall));
}

std::string stall_reason(const Stall& stall) {
  std::string sentence = fmt::format("no output for {} seconds", whole_seconds(stall.silent_for));
  if (stall.idle_cpu) {
    const double cpu = std::chrono::duration<double>(*stall.idle_cpu).count();
    sentence += fmt::format(" and only {:.3f} CPU-seconds in the idle window", cpu);
  }
  return sentence;
}

std::string time_limit_text(const std::string& program, Duration limit) {
  return fmt::format("{}: over the time limit of {} seconds", program, whole_seconds(limit));
}

}  // namespace tovra::liveness

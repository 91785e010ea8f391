#include "process/watched.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>

#include "log.hpp"
#include "process/child.hpp"
#include "process/cpu_time.hpp"
#include "text/utf8.hpp"

namespace tovra::liveness {
namespace {

constexpr size_t kReadChunk = 8192;

struct Shared {
  std::atomic<uint64_t> count{0};
  std::atomic<bool> give_up{false};  // the grace after the reap is over
  std::mutex chunk_mu;
  std::deque<std::string> chunks;
  std::deque<std::string> err_chunks;  // only when standard error is read line by line
};

struct ReaderResult {
  std::atomic<bool> finished{false};
  bool panicked = false;
  std::optional<std::error_code> error;
  std::string bytes;
  uint64_t total = 0;
};

// Reads one stream to its end, or until told to give up (the grace after the
// child was reaped is over: a descendant may keep the stream open). `tail` > 0
// keeps only that many last bytes; every byte is counted either way.
void read_stream(int fd, Shared& shared, ReaderResult& result, size_t tail, std::deque<std::string>* send_chunks) {
  char buf[kReadChunk];
  for (;;) {
    if (shared.give_up.load()) break;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 100);
    if (r == 0) continue;
    if (r < 0) {
      if (errno == EINTR) continue;
      result.error = std::error_code(errno, std::generic_category());
      result.bytes.clear();
      return;
    }
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      result.error = std::error_code(errno, std::generic_category());
      result.bytes.clear();
      return;
    }
    if (n == 0) break;
    result.bytes.append(buf, static_cast<size_t>(n));
    result.total += static_cast<uint64_t>(n);
    if (tail > 0 && result.bytes.size() > 2 * tail) result.bytes.erase(0, result.bytes.size() - tail);
    if (send_chunks) {
      std::lock_guard lock(shared.chunk_mu);
      send_chunks->emplace_back(buf, static_cast<size_t>(n));
    }
    shared.count.fetch_add(static_cast<uint64_t>(n));
  }
  if (tail > 0 && result.bytes.size() > tail) result.bytes.erase(0, result.bytes.size() - tail);
}

// After the reap: waits up to `grace` on `clock` for both readers to reach
// the end of their streams, then tells them to give up. Readers that end with
// the child are seen at the first look, so a normal run waits for nothing.
void wait_for_readers(Shared& shared, const ReaderResult& out, const ReaderResult& err, Clock& clock, Duration grace) {
  EagerClock eager(clock);
  const Duration reaped = eager.now();
  while (!(out.finished.load() && err.finished.load())) {
    if (eager.now() - reaped >= grace) break;
    eager.sleep(std::chrono::milliseconds(100));
  }
  shared.give_up = true;
}

void hand_over(Shared& shared, const OnOutput& on_output) {
  if (!on_output) return;
  std::deque<std::string> ready;
  {
    std::lock_guard lock(shared.chunk_mu);
    ready.swap(shared.chunks);
  }
  for (const auto& c : ready) on_output(c);
}

// Standard error split into lines on the calling thread: the bytes after the
// last line feed wait in `pending` for the next chunk.
struct LineFeed {
  std::string pending;
  void take(Shared& shared, const std::function<void(std::string_view)>& on_line) {
    if (!on_line) return;
    std::deque<std::string> ready;
    {
      std::lock_guard lock(shared.chunk_mu);
      ready.swap(shared.err_chunks);
    }
    for (const auto& c : ready) {
      pending += c;
      size_t from = 0;
      for (size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', from)) {
        on_line(text::to_valid_utf8(std::string_view(pending).substr(from, nl - from)));
        from = nl + 1;
      }
      pending.erase(0, from);
    }
  }
};

std::error_code start_error_code(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::system_error& se) {
    return se.code();
  } catch (...) {
  }
  return std::error_code(EAGAIN, std::generic_category());
}

}  // namespace

std::optional<int> exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

Result<WatchedOutput> output_watched(const process::Command& command, Duration overall_limit,
                                     const CancelCheck& cancelled, const OnOutput& on_output) {
  return output_watched_inner(command, overall_limit, cancelled, on_output, WatchSettings{});
}

Result<WatchedOutput> output_watched_inner(const process::Command& command, Duration overall_limit,
                                           const CancelCheck& cancelled, const OnOutput& on_output,
                                           const WatchSettings& settings) {
  if (cancelled && cancelled()) return fail(AppError::invalid("CANCELED"));
  WatchedRun run = TRY(run_watched(command, overall_limit, cancelled, on_output, settings));
  const std::string name = process::program_name(command.program);
  switch (run.kind) {
    case Outcome::Kind::Cancelled: return fail(AppError::invalid("CANCELED"));
    case Outcome::Kind::TimedOut: return fail(AppError::invalid(time_limit_text(name, overall_limit)));
    case Outcome::Kind::Stalled: {
      std::string text = stall_text(name, *run.stall);
      log::warn("tovra::liveness", text);
      return fail(AppError::invalid(std::move(text)));
    }
    case Outcome::Kind::Exited: break;
  }
  if (run.failure) return fail(*run.failure);
  return std::move(run.output);
}

Result<WatchedRun> run_watched(const process::Command& command, Duration overall_limit, const CancelCheck& cancelled,
                               const OnOutput& on_output, const WatchSettings& settings) {
  if (cancelled && cancelled()) return WatchedRun{Outcome::Kind::Cancelled, std::nullopt, std::nullopt, {}};
  process::Child child = TRY(process::Child::spawn(command, process::Stream::Capture, process::Stream::Capture));
  process::UniqueFd out_fd = child.take_stdout();
  process::UniqueFd err_fd = child.take_stderr();

  Shared shared;
  ReaderResult out_result, err_result;
  const bool send_chunks = static_cast<bool>(on_output);
  ThreadStarter start = settings.start_thread
                            ? settings.start_thread
                            : ThreadStarter([](std::function<void()> body) { return std::thread(std::move(body)); });

  auto reader_body = [&shared](int fd, ReaderResult& result, size_t tail, std::deque<std::string>* chunks) {
    return [&shared, &result, fd, tail, chunks] {
      try {
        read_stream(fd, shared, result, tail, chunks);
      } catch (...) {
        result.panicked = true;
      }
      result.finished = true;
    };
  };

  // A reader that cannot start would leave the child writing into a full pipe
  // for ever: stop it, reap it, and only then report.
  auto abandon = [&](std::exception_ptr why, std::thread* started) -> Result<WatchedRun> {
    child.kill_group();
    (void)child.wait();
    shared.give_up = true;
    if (started && started->joinable()) started->join();
    return fail(AppError::io(start_error_code(why)));
  };

  std::thread out_thread;
  try {
    out_thread = start(reader_body(out_fd.get(), out_result, 0, send_chunks ? &shared.chunks : nullptr));
  } catch (...) {
    return abandon(std::current_exception(), nullptr);
  }
  std::thread err_thread;
  try {
    err_thread = start(reader_body(err_fd.get(), err_result, std::max<size_t>(settings.stderr_keep, 1),
                                   settings.on_stderr_line ? &shared.err_chunks : nullptr));
  } catch (...) {
    return abandon(std::current_exception(), &out_thread);
  }

  std::optional<int> exit_status;
  std::optional<AppError> exit_error;
  RealClock real;
  Clock& clock = settings.clock ? *settings.clock : real;
  EagerClock eager(clock);
  Probes probes;
  LineFeed lines;
  probes.output_bytes = [&] {
    hand_over(shared, on_output);
    lines.take(shared, settings.on_stderr_line);
    return shared.count.load();
  };
  probes.cpu_time = [&]() -> std::optional<Duration> {
    if (child.reaped()) return std::nullopt;
    return settings.cpu_probe ? settings.cpu_probe(child.pid()) : process::child_cpu_time(child.pid());
  };
  probes.exited = [&] {
    auto r = child.try_wait();
    if (!r) {
      exit_error = r.error();
      return true;
    }
    if (*r) {
      exit_status = **r;
      return true;
    }
    return false;
  };
  probes.cancelled = [&] { return cancelled && cancelled(); };

  WatchHooks hooks;
  hooks.busy_limit = settings.busy_limit;
  hooks.sleep_gap = settings.sleep_gap;
  hooks.on_slept = settings.on_slept;
  hooks.on_busy = settings.on_busy;
  Outcome outcome = watch(settings.limits, settings.poll, overall_limit, eager, probes, hooks);

  if (outcome.kind != Outcome::Kind::Exited || exit_error) child.kill_group();
  Result<int> waited = child.wait();
  wait_for_readers(shared, out_result, err_result, clock, settings.reader_grace);
  if (out_thread.joinable()) out_thread.join();
  if (err_thread.joinable()) err_thread.join();
  hand_over(shared, on_output);
  lines.take(shared, settings.on_stderr_line);

  WatchedRun run;
  run.kind = outcome.kind;
  run.stall = outcome.stall;
  if (outcome.kind == Outcome::Kind::Exited) {
    if (exit_error) {
      run.failure = *exit_error;
    } else if (!waited) {
      run.failure = waited.error();
    } else if (out_result.panicked) {
      run.failure = AppError::other("stdout reader panicked");
    } else if (out_result.error) {
      run.failure = AppError::io(*out_result.error);
    } else if (err_result.panicked) {
      run.failure = AppError::other("stderr reader panicked");
    } else if (err_result.error) {
      run.failure = AppError::io(*err_result.error);
    }
  }
  run.output.status = exit_status ? *exit_status : (waited ? *waited : 0);
  run.output.stdout_bytes = std::move(out_result.bytes);
  run.output.stderr_tail = std::move(err_result.bytes);
  run.output.stderr_total = err_result.total;
  return run;
}

}  // namespace tovra::liveness

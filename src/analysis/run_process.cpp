#include "analysis/run_process.hpp"

#include <sys/wait.h>

#include <csignal>
#include <limits>

#include <fmt/format.h>

#include "analysis/sound_damage/diagnostics.hpp"
#include "log.hpp"
#include "process/cpu_time.hpp"
#include "process/watched.hpp"
#include "render/ffmpeg/tail.hpp"
#include "text/utf8.hpp"

namespace tovra::analysis {
namespace {

constexpr log::Target kLogTarget = "tovra::analysis";
constexpr std::string_view kFailedPrefix = "อ่านไฟล์ไม่สำเร็จ: ";
// The whole error output is kept as the old output files kept it, but a
// child that writes without end cannot take all memory.
constexpr size_t kKeptErrorBytes = 64u << 20;

// The kept text of a stream, or empty when it is not UTF-8 (as a file read
// as text would fail). A tail cut inside a character starts at the next one.
std::string as_text(std::string bytes, bool cut) {
  if (cut) {
    size_t skip = 0;
    while (skip < bytes.size() && skip < 4 && (static_cast<unsigned char>(bytes[skip]) & 0xC0) == 0x80) ++skip;
    bytes.erase(0, skip);
  }
  if (!text::is_valid_utf8(bytes)) return {};
  return bytes;
}

// Lines that pass the filter, joined with line feeds.
std::string kept_lines(std::string_view text, std::optional<std::string> (*keep)(std::string_view)) {
  std::string out;
  size_t from = 0;
  while (from <= text.size()) {
    size_t nl = text.find('\n', from);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(from, nl - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!(nl == text.size() && line.empty())) {
      if (auto kept = keep(line)) {
        if (!out.empty()) out += '\n';
        out += *kept;
      }
    }
    from = nl + 1;
  }
  return out;
}

std::string status_text(int status) {
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  return fmt::format("wait status: {}", status);
}

}  // namespace

ProcessWatch ProcessWatch::production() {
  ProcessWatch w;
  w.cpu_time = child_cpu_time;
  w.on_line = [](std::string_view) {};
  return w;
}

bool picture_diagnostics(process::Command& command) {
  const std::string name = command.program.filename().string();
  if (!name.starts_with("ffmpeg")) return false;
  bool decode_check = false;
  for (const auto& a : command.args) decode_check = decode_check || a == "-max_error_rate";
  if (!decode_check) return false;
  command.args.insert(command.args.end(), {"-loglevel", "level+verbose", "-nostats"});
  return true;
}

Result<std::string> run_process(process::Command command, const std::filesystem::path& /*folder*/,
                                const CancelHook& cancel, size_t tail_limit, const ProcessWatch& watch,
                                std::string* tail_slot, const std::optional<BusyHook>& busy) {
  const bool diagnostics = picture_diagnostics(command);
  if (cancel && cancel()) return fail(AppError::invalid("CANCELED"));
  const std::string program = command.program.string();

  liveness::BootClock boot;
  liveness::WatchSettings settings;
  settings.limits = liveness::Limits{watch.sample_every, watch.idle_window, watch.idle_cpu, watch.silent_limit};
  settings.clock = watch.clock ? watch.clock : &boot;
  if (watch.cpu_time) {
    settings.cpu_probe = [cpu = watch.cpu_time](int pid) -> std::optional<Duration> {
      if (pid < 1) return std::nullopt;
      return cpu(static_cast<uint32_t>(pid));
    };
  } else {
    settings.cpu_probe = [](int) -> std::optional<Duration> { return std::nullopt; };
  }
  settings.stderr_keep = kKeptErrorBytes;
  // Decode errors are counted as the lines pass: a long decode's kept error
  // output need not hold all of them.
  sound_damage::PictureDecodeCount decode_count;
  settings.on_stderr_line = [&](std::string_view line) {
    decode_count.feed(line);
    if (!diagnostics) {
      if (watch.on_line) watch.on_line(line);
    } else if (auto kept = sound_damage::picture_diagnostic(line); kept && watch.on_line) {
      watch.on_line(*kept);
    }
  };
  settings.sleep_gap = kSleepGap;
  std::function<void(Duration)> on_busy = busy ? busy->on_busy : nullptr;
  settings.on_slept = [&](Duration gap) {
    log::info(kLogTarget, fmt::format("sidecar {}: the computer slept {} s; not counted", tovra::quoted(program),
                                      std::chrono::duration_cast<std::chrono::seconds>(gap).count()));
  };
  if (on_busy) settings.on_busy = on_busy;
  if (busy) settings.busy_limit = busy->busy_limit;

  liveness::WatchedRun run = TRY(liveness::run_watched(command, watch.time_limit, cancel, {}, settings));
  std::string err_text = as_text(std::move(run.output.stderr_tail), run.output.stderr_total > kKeptErrorBytes);
  // The last line has no line feed: it was never fed, but it counts.
  if (const size_t nl = err_text.rfind('\n'); nl != std::string::npos) {
    decode_count.feed(std::string_view(err_text).substr(nl + 1));
  } else {
    decode_count.feed(err_text);
  }
  auto error_tail = [&](std::string_view text) {
    return diagnostics ? sound_damage::failure_tail(text, tail_limit) : render::ffmpeg::tail(text, tail_limit);
  };

  switch (run.kind) {
    case liveness::Outcome::Kind::Cancelled: return fail(AppError::invalid("CANCELED"));
    case liveness::Outcome::Kind::TimedOut: return fail(AppError::invalid("อ่านไฟล์นานเกินไป ลองใหม่อีกครั้ง"));
    case liveness::Outcome::Kind::Stalled: {
      const std::string reason = liveness::stall_reason(*run.stall);
      const std::string tail = error_tail(err_text);
      log::warn(kLogTarget, fmt::format("sidecar {} stalled: {} · {}", tovra::quoted(program), reason, tail));
      return fail(AppError::invalid(fmt::format("SIDECAR_STALLED · {} · stderr: {}", reason, tail)));
    }
    case liveness::Outcome::Kind::Exited: break;
  }
  if (run.failure) return fail(*run.failure);

  const bool decode_failed = decode_count.failed();
  const int status = run.output.status;
  if (status == 0) {
    if (decode_failed) {
      return fail(AppError::invalid(fmt::format("{} · {}", sound_damage::kPictureDecodeFailed,
                                                sound_damage::failure_tail(err_text, tail_limit))));
    }
    std::string out = as_text(std::move(run.output.stdout_bytes), false);
    out += '\n';
    out += diagnostics ? kept_lines(err_text, sound_damage::picture_diagnostic) : err_text;
    return out;
  }
  std::string failure = err_text;
  if (decode_failed) {
    failure += '\n';
    failure += sound_damage::kPictureDecodeFailed;
  }
  const std::string tail =
      diagnostics ? sound_damage::failure_tail(kept_lines(failure, sound_damage::failure_diagnostic), tail_limit)
                  : render::ffmpeg::tail(failure, tail_limit);
  if (tail_slot) *tail_slot = tail;
  return fail(process_failure(status, command.program, tail));
}

Result<std::string> run(process::Command command, const std::filesystem::path& folder, const CancelHook& cancel) {
  return run_process(std::move(command), folder, cancel, kTailLimit, ProcessWatch::production());
}

AppError process_failure(int status, const std::filesystem::path& program, std::string_view tail) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGILL) {
    log::error(kLogTarget, fmt::format("sidecar {} failed: {} [{}] · {}", tovra::quoted(program.string()),
                                       status_text(status), "SIGILL", tail));
    return AppError::invalid(fmt::format("ตัวถอดเสียงไม่รองรับ CPU เครื่องนี้ [SIGILL] · {}", tail));
  }
  std::string detail;
  if (WIFSIGNALED(status)) {
    detail = fmt::format("signal {}", WTERMSIG(status));
  } else if (WIFSTOPPED(status)) {
    detail = "signal 0";
  } else {
    detail = fmt::format("exit code {}", (status >> 8) & 0xff);
  }
  return AppError::invalid(fmt::format("{}[{}]\n{}", kFailedPrefix, detail, tail));
}

std::string short_detail(std::string_view text) {
  std::string flat;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      space = true;
      continue;
    }
    if (space && !flat.empty()) flat += ' ';
    space = false;
    flat += c;
  }
  const std::u32string chars = text::code_points(flat);
  if (chars.size() <= 160) return flat;
  return "…" + text::from_code_points(std::u32string_view(chars).substr(chars.size() - 160));
}

std::optional<std::string> failed_status(std::string_view message) {
  const std::string prefix = std::string(kFailedPrefix) + "[";
  if (!message.starts_with(prefix)) return std::nullopt;
  message.remove_prefix(prefix.size());
  const size_t close = message.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(message.substr(0, close));
}

std::optional<Duration> child_cpu_time(uint32_t pid) {
  if (pid < 1 || pid > static_cast<uint32_t>(std::numeric_limits<pid_t>::max())) return std::nullopt;
  return process::child_cpu_time(static_cast<pid_t>(pid));
}

}  // namespace tovra::analysis

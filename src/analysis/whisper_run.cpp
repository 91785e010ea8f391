#include "analysis/whisper_run.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <fmt/format.h>

#include "log.hpp"
#include "text/utf8.hpp"

namespace tovra::analysis {
namespace {

constexpr log::Target kLogTarget = "tovra::analysis";
constexpr std::string_view kFailedPrefix = "อ่านไฟล์ไม่สำเร็จ: ";
constexpr std::string_view kInvalidPrefix = "invalid: ";

// Texts that end an attempt without a retry: the processor refused the build
// (left to the other build), the caller stopped, or the time limit passed.
bool final_failure(std::string_view text) {
  return text.find("ตัวถอดเสียงไม่รองรับ CPU เครื่องนี้") != std::string_view::npos ||
         text.find("CANCELED") != std::string_view::npos || text.find("อ่านไฟล์นานเกินไป") != std::string_view::npos;
}

std::string_view drop_all(std::string_view s, std::string_view prefix) {
  while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return s;
}

std::string excerpt(std::string_view text) {
  std::string_view rest = drop_all(text, kInvalidPrefix);
  if (rest.starts_with("SIDECAR_STALLED")) {
    constexpr std::string_view kStderr = " · stderr: ";
    const size_t at = rest.find(kStderr);
    return at == std::string_view::npos ? std::string{} : std::string(rest.substr(at + kStderr.size()));
  }
  return std::string(drop_all(rest, kFailedPrefix));
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!(nl == std::string_view::npos && line.empty() && !lines.empty())) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  if (lines.size() == 1 && lines[0].empty()) lines.clear();
  return lines;
}

std::string last_chars(std::string_view s, size_t n) {
  const std::u32string cps = text::code_points(s);
  if (cps.size() <= n) return std::string(s);
  return text::from_code_points(std::u32string_view(cps).substr(cps.size() - n));
}

std::string first_chars(std::string_view s, size_t n) {
  const std::u32string cps = text::code_points(s);
  if (cps.size() <= n) return std::string(s);
  return text::from_code_points(std::u32string_view(cps).substr(0, n));
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

WhisperWatch whisper_watch(const SidecarSetup& setup, std::string_view label, const ProgressFn& progress,
                           const HeartbeatFn& heartbeat) {
  WhisperWatch w;
  w.watch = setup.watch ? *setup.watch : ProcessWatch::production();
  w.watch.on_line = [progress](std::string_view line) {
    if (auto p = whisper_progress(line); p && progress) progress(*p);
  };
  w.busy.on_busy = heartbeat ? heartbeat : HeartbeatFn([](Duration) {});
  w.busy.busy_limit = std::chrono::seconds(1800);
  w.label = std::string(label);
  return w;
}

// Program lookup and the runs with fallback and safe retry, the gate slot
// already held.
Result<std::string> whisper_attempts(const Configure& configure, const std::filesystem::path& folder,
                                     const CancelHook& cancel, const WhisperWatch& watch, const SidecarSetup& setup) {
  auto [first, fallback] = TRY(cpu_sidecar_paths("tovra-whisper", setup));
  const Configure with_base = [&configure](process::Command& c) {
    if (configure) configure(c);
    c.args.insert(c.args.end(), kWhisperBaseArgs.begin(), kWhisperBaseArgs.end());
  };
  return run_with_cpu_fallback(first, fallback, [&](const std::filesystem::path& program) {
    return run_with_safe_retry_watched(program, with_base, folder, cancel, watch);
  });
}

}  // namespace

std::optional<uint32_t> whisper_progress(std::string_view line) {
  line = text::trim(line);
  constexpr std::string_view kHead = "whisper_print_progress_callback:";
  if (!line.starts_with(kHead)) return std::nullopt;
  line = text::trim(line.substr(kHead.size()));
  if (!line.starts_with("progress =")) return std::nullopt;
  line.remove_prefix(std::string_view("progress =").size());
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (!line.ends_with('%')) return std::nullopt;
  line.remove_suffix(1);
  if (line.empty() || line.size() > 3) return std::nullopt;
  std::string_view digits = line.starts_with('+') ? line.substr(1) : line;
  if (digits.empty()) return std::nullopt;
  uint32_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  if (n > 100) return std::nullopt;
  return n;
}

std::string whisper_stderr_body(std::string_view text) {
  std::vector<std::string_view> kept;
  bool noise = false;
  for (auto line : lines_of(text)) {
    if (line.find("rsets->data count") != std::string_view::npos) {
      noise = true;
      continue;
    }
    if (noise) {
      if (!(line.starts_with("whisper_") || line.starts_with("ggml_") || line.starts_with("read_audio_data"))) continue;
      noise = false;
    }
    kept.push_back(line);
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '\n';
    out += kept[i];
  }
  return out;
}

std::vector<std::string> whisper_error_lines(std::string_view text) {
  std::vector<std::string> out;
  for (auto raw : lines_of(text)) {
    const std::string_view line = text::trim(raw);
    const std::string l = lower(line);
    bool hit = false;
    for (std::string_view key : {"error", "ggml_assert", "failed", "exhausted", "larger than the maximum", "past the end"})
      hit = hit || l.find(key) != std::string::npos;
    if (!hit) continue;
    if (line.ends_with("failed to process audio") || line.find("; skipping") != std::string_view::npos) continue;
    out.emplace_back(line);
  }
  return out;
}

std::string whisper_log_excerpt(std::string_view text) {
  const std::string body = whisper_stderr_body(text);
  const std::vector<std::string> errors = whisper_error_lines(body);
  return last_chars(errors.empty() ? body : joined(errors, " | "), 2000);
}

std::string whisper_failure(std::string_view text) {
  const std::string body = whisper_stderr_body(text);
  const std::vector<std::string> errors = whisper_error_lines(body);
  const std::string l = lower(joined(errors, "\n"));
  auto has = [&](std::initializer_list<std::string_view> keys) {
    for (auto k : keys)
      if (l.find(k) != std::string::npos) return true;
    return false;
  };
  std::string_view cause = "ถอดเสียงในเครื่องไม่สำเร็จ";
  if (has({"text context exhausted"}))
    cause = "เสียงบางช่วงพูดรัวหรือวนซ้ำจนถอดไม่จบ (เช่น มีเพลงหรือเสียงร้องปน)";
  else if (has({"failed to encode", "kv_cache", "failed to allocate", "out of memory"}))
    cause = "หน่วยความจำเครื่องไม่พอสำหรับถอดเสียง ลองปิดโปรแกรมอื่นแล้วทำใหม่";
  else if (has({"ggml_assert", "ggml_metal"}))
    cause = "การ์ดจอของเครื่องนี้ถอดเสียงไม่ได้ และลองใช้ CPU แล้วก็ยังไม่ผ่าน";
  else if (has({"failed to auto-detect language"}))
    cause = "ฟังไม่ออกว่าคลิปพูดภาษาอะไร (อาจมีแต่เสียงดนตรีหรือเสียงรบกวน)";
  else if (has({"failed to compute vad"}))
    cause = "หาช่วงที่มีเสียงพูดไม่สำเร็จ";
  else if (has({"failed to initialize whisper context", "failed to load model"}))
    cause = "โหลดโมเดลถอดเสียงไม่ได้ ไฟล์โมเดลอาจเสียหรือโหลดมาไม่ครบ";
  const std::string detail = errors.empty() ? std::string{} : first_chars(errors.back(), 300);
  return fmt::format(
      "{}{} · next: retry the step once; if it fails again, tell the user in chat that this footage could not be "
      "transcribed on this machine (an OpenRouter key switches transcription to the cloud and avoids local Whisper). "
      "Do not ask the user to click anything in Tovra · code: WHISPER_FAILED · cause: {} · stderr: {}",
      kFailedPrefix, cause, detail, last_chars(body, 1200));
}

Result<std::string> run_with_safe_retry_watched(const std::filesystem::path& program, const Configure& configure,
                                                const std::filesystem::path& folder, const CancelHook& cancel,
                                                const WhisperWatch& watch) {
  auto attempt = [&](bool safe) {
    process::Command command(program);
    if (configure) configure(command);
    if (safe) command.args.insert(command.args.end(), kWhisperSafeArgs.begin(), kWhisperSafeArgs.end());
    return run_process(std::move(command), folder, cancel, kWhisperTailLimit, watch.watch, nullptr, watch.busy);
  };
  Result<std::string> first = attempt(false);
  if (first) return first;
  const std::string first_text = first.error().display();
  if (final_failure(first_text)) return first;
  const std::string first_excerpt = excerpt(first_text);
  std::vector<std::string> quoted_args;
  for (const auto& a : kWhisperSafeArgs) quoted_args.push_back(fmt::format("\"{}\"", a));
  log::warn(kLogTarget, fmt::format("tovra-whisper failed; retrying with [{}]. First attempt: {}",
                                    joined(quoted_args, ", "), whisper_log_excerpt(first_excerpt)));
  Result<std::string> second = attempt(true);
  if (second) {
    log::info(kLogTarget, "tovra-whisper succeeded on the safe retry");
    return second;
  }
  const std::string second_text = second.error().display();
  if (final_failure(second_text)) return second;
  const std::string second_excerpt = excerpt(second_text);
  log::error(kLogTarget, fmt::format("tovra-whisper failed twice. Second attempt: {}", whisper_log_excerpt(second_excerpt)));
  if (drop_all(second_text, kInvalidPrefix).starts_with("SIDECAR_STALLED")) {
    return fail(AppError::invalid(fmt::format(
        "{}{} (ไม่มีความคืบหน้าหลายนาที ลองใช้ CPU อีกรอบแล้วก็ยังค้าง) · next: tell the user in chat that this footage "
        "could not be transcribed on this machine; an OpenRouter key switches transcription to the cloud. Do not ask "
        "the user to click anything in Tovra · code: {} · stderr: {}",
        "อ่านไฟล์ไม่สำเร็จ: ถอดเสียงในเครื่องค้างที่ไฟล์ ", watch.label, "WHISPER_STALLED",
        whisper_log_excerpt(second_excerpt))));
  }
  return fail(AppError::invalid(whisper_failure(first_excerpt) + "\n" + second_excerpt));
}

Result<std::string> run_whisper(const Configure& configure, const std::filesystem::path& folder,
                                const CancelHook& cancel, std::string_view label, const ProgressFn& progress,
                                const HeartbeatFn& heartbeat, const SidecarSetup& setup) {
  static std::once_flag logged;
  std::call_once(logged, [] { log::info(kLogTarget, "tovra-whisper: Linux, running on CPU (-ng -nfa)"); });
  whisper_gate::Gate& gate = setup.gate ? *setup.gate : whisper_gate::gate();
  whisper_gate::Slot slot = TRY(gate.acquire(cancel, heartbeat));
  return whisper_attempts(configure, folder, cancel, whisper_watch(setup, label, progress, heartbeat), setup);
}

Result<ShortRun> run_whisper_short(const Configure& configure, const std::filesystem::path& folder,
                                   const CancelHook& cancel, std::string_view label, const SidecarSetup& setup) {
  whisper_gate::Gate& gate = setup.gate ? *setup.gate : whisper_gate::gate();
  whisper_gate::Slot slot = TRY(gate.acquire(cancel, [](Duration) {}));
  const std::optional<std::string> short_reason =
      setup.short_of_memory ? setup.short_of_memory() : whisper_gate::short_of_memory();
  if (short_reason) {
    log::warn(kLogTarget, fmt::format("tovra-whisper not started for {}: {}", label, *short_reason));
    return ShortRun{ShortRun::Kind::NotStarted, *short_reason};
  }
  Result<std::string> ran = whisper_attempts(configure, folder, cancel, whisper_watch(setup, label, {}, {}), setup);
  if (ran) return ShortRun{ShortRun::Kind::Ran, {}};
  const std::string text = ran.error().display();
  if (text.find("CANCELED") != std::string::npos) return fail(ran.error());
  return ShortRun{ShortRun::Kind::Failed,
                  fmt::format("not measured: the local speech model failed on this computer · {}",
                              whisper_log_excerpt(text))};
}

}  // namespace tovra::analysis

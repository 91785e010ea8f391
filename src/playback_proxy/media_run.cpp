#include "playback_proxy/media_run.hpp"

#include <sys/wait.h>

#include <algorithm>

#include <fmt/format.h>

#include "log.hpp"
#include "text/utf8.hpp"

namespace tovra::playback_proxy {

std::string tail_chars(const std::string& raw, size_t n) {
  const std::string text = text::to_valid_utf8(raw);
  size_t count = 0;
  size_t i = text.size();
  while (i > 0 && count < n) {
    --i;
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
  }
  return text.substr(i);
}

Result<std::string> run_media(process::Command command, const std::function<bool()>& cancel,
                              const MediaRunSettings& settings) {
  // Picture diagnostics: ffmpeg's level tags let failures be told from chatter.
  const std::string name = process::program_name(command.program);
  if (name.starts_with("ffmpeg") &&
      std::find(command.args.begin(), command.args.end(), "-max_error_rate") != command.args.end()) {
    command.args.insert(command.args.end(), {"-loglevel", "level+verbose", "-nostats"});
  }
  if (cancel && cancel()) return fail(AppError::invalid("CANCELED"));
  liveness::WatchSettings watch;
  watch.limits = settings.limits;
  watch.busy_limit = settings.busy_limit;
  auto run = TRY(liveness::run_watched(command, settings.time_limit, cancel, {}, watch));
  const std::string tail = tail_chars(run.output.stderr_tail, settings.tail_chars);
  switch (run.kind) {
    case liveness::Outcome::Kind::Cancelled: return fail(AppError::invalid("CANCELED"));
    case liveness::Outcome::Kind::TimedOut: return fail(AppError::invalid("อ่านไฟล์นานเกินไป ลองใหม่อีกครั้ง"));
    case liveness::Outcome::Kind::Stalled: {
      const std::string reason = liveness::stall_reason(*run.stall);
      log::warn("tovra::playback_proxy",
                fmt::format("sidecar {} stalled: {} · {}", tovra::quoted(command.program.string()), reason, tail));
      return fail(AppError::invalid(fmt::format("SIDECAR_STALLED · {} · stderr: {}", reason, tail)));
    }
    case liveness::Outcome::Kind::Exited: break;
  }
  if (run.failure) return fail(*run.failure);
  const int status = run.output.status;
  if (status != 0) {
    std::string detail = WIFSIGNALED(status) ? fmt::format("signal {}", WTERMSIG(status))
                         : WIFSTOPPED(status) ? std::string("signal 0")
                                              : fmt::format("exit code {}", (status >> 8) & 0xFF);
    return fail(AppError::invalid(fmt::format("อ่านไฟล์ไม่สำเร็จ: [{}]\n{}", detail, tail)));
  }
  return text::to_valid_utf8(run.output.stdout_bytes);
}

}  // namespace tovra::playback_proxy

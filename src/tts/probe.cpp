#include "tts/probe.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <string>

#include "binaries/binaries.hpp"
#include "process/child.hpp"

namespace tovra::tts {

Result<std::int64_t> probe_duration_ms(const std::filesystem::path& audio) {
  process::Command c(binaries::path(binaries::Tool::Ffprobe),
                     {"-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
                      audio.string()});
  auto child = TRY(process::Child::spawn(c, process::Stream::Capture, process::Stream::Null));
  process::UniqueFd out = child.take_stdout();
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || text.size() > 4096) break;  // a duration is one short line
    text.append(buf, static_cast<size_t>(n));
  }
  const int status = TRY(child.wait());
  const std::string shown = text.substr(0, text.find('\n'));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail(AppError::other("ffprobe could not read the duration of " + audio.string()));
  double seconds = NAN;
  auto [end, ec] = std::from_chars(shown.data(), shown.data() + shown.size(), seconds);
  // Rejects NaN and values past the 64-bit range before converting.
  if (ec != std::errc() || !std::isfinite(seconds) || seconds < 0 || seconds > 9.0e12)
    return fail(AppError::other("ffprobe gave no duration for " + audio.string() + ": " + shown));
  return static_cast<std::int64_t>(std::llround(seconds * 1000.0));
}

}  // namespace tovra::tts

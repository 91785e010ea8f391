#include "stt/windows.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>

#include "log.hpp"
#include "stt/config.hpp"
#include "stt/numbers.hpp"
#include "text/utf8.hpp"

namespace tovra::stt {

namespace {

constexpr log::Target kLogTarget = "tovra::stt";
constexpr std::int64_t kMinPiece = 600;
constexpr std::int64_t kMinPause = 60;
constexpr std::int64_t kPreferStretch = 5000;
constexpr std::int64_t kMergeGap = 1000;
constexpr std::int64_t kPadGap = 80;

AppError detect_failed() { return AppError::invalid(std::string(kDetectFailed)); }

// A time of the program in hundredths of a second, as milliseconds.
std::optional<std::int64_t> hundredths_ms(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  if (!std::isfinite(v) || v < 0) return std::nullopt;
  return round_to_i64(v * 10.0);
}

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }

}  // namespace

std::int64_t window_limit_ms() {
  const auto secs = config().max_window_seconds;
  return static_cast<std::int64_t>(secs < 6 ? 5 : secs) * 1000;
}

Result<std::vector<SpeechWindow>> parse_windows(std::string_view output, std::int64_t length_ms) {
  std::vector<SpeechWindow> out;
  if (output.find("Detected 0 speech segments") != std::string_view::npos) return out;
  size_t pos = 0;
  while (pos < output.size()) {
    size_t nl = output.find('\n', pos);
    if (nl == std::string_view::npos) nl = output.size();
    std::string_view line = output.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\v' ||
                             line.front() == '\f' || line.front() == '\r'))
      line.remove_prefix(1);
    if (line.size() < 15 || !line.starts_with("Speech segment ")) continue;
    const size_t s = line.find("start = ");
    if (s == std::string_view::npos) return fail(detect_failed());
    const size_t e = line.find(", end = ", s + 8);
    if (e == std::string_view::npos) return fail(detect_failed());
    const auto start = hundredths_ms(line.substr(s + 8, e - (s + 8)));
    const auto end = hundredths_ms(line.substr(e + 8));
    if (!start || !end) return fail(detect_failed());
    std::int64_t a = *start, b = std::min(*end, length_ms);
    if (!out.empty()) a = std::max(a, out.back().second);
    if (b <= a) continue;
    if (out.size() == kMaxWindows) return fail(AppError::invalid(std::string(kTooManyWindows)));
    out.emplace_back(a, b);
  }
  if (out.empty() && output.find("Speech segment") == std::string_view::npos) return fail(detect_failed());
  return out;
}

Result<std::optional<Loudness>> loudness(const std::filesystem::path& wav, const StopQuestion& stop) {
  std::ifstream in;
  std::array<char, 8192> buffer{};
  in.rdbuf()->pubsetbuf(buffer.data(), buffer.size());
  in.open(wav, std::ios::binary);
  if (!in) return fail(AppError::io_text("cannot open " + wav.string()));
  unsigned char head[12];
  if (!in.read(reinterpret_cast<char*>(head), 12) || std::string_view(reinterpret_cast<char*>(head), 4) != "RIFF" ||
      std::string_view(reinterpret_cast<char*>(head) + 8, 4) != "WAVE")
    return std::optional<Loudness>{};
  bool format_ok = false;
  while (true) {
    unsigned char chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), 8)) return std::optional<Loudness>{};
    const std::string_view id(reinterpret_cast<char*>(chunk), 4);
    const std::uint32_t size = le32(chunk + 4);
    if (id == "fmt " && size >= 16) {
      unsigned char fmt[16];
      if (!in.read(reinterpret_cast<char*>(fmt), 16)) return std::optional<Loudness>{};
      format_ok = le16(fmt) == 1 && le16(fmt + 2) == 1 && le32(fmt + 4) == 16000 && le16(fmt + 14) == 16;
      if (!in.seekg(size - 16, std::ios::cur)) return fail(AppError::io_text("cannot seek in " + wav.string()));
      continue;
    }
    if (id == "data") {
      if (!format_ok) return std::optional<Loudness>{};
      Loudness profile;
      std::array<unsigned char, 640> frame{};
      for (std::uint64_t n = 0;; ++n) {
        if (n % 512 == 0 && stop && stop()) return fail(AppError::invalid("CANCELED"));
        in.read(reinterpret_cast<char*>(frame.data()), frame.size());
        if (in.gcount() < static_cast<std::streamsize>(frame.size())) {
          if (in.bad()) return fail(AppError::io_text("cannot read " + wav.string()));
          break;
        }
        double sum = 0;
        for (size_t k = 0; k < 320; ++k) {
          const double v = static_cast<std::int16_t>(le16(frame.data() + 2 * k));
          sum += v * v;
        }
        profile.levels.push_back(static_cast<float>(std::sqrt(sum / 320.0)));
      }
      return std::optional<Loudness>(std::move(profile));
    }
    const std::uint64_t skip = std::uint64_t(size) + (size % 2);
    if (!in.seekg(static_cast<std::streamoff>(skip), std::ios::cur)) return fail(AppError::io_text("cannot seek in " + wav.string()));
  }
}

std::int64_t Loudness::cut(std::int64_t start, std::int64_t end, std::int64_t p, std::int64_t h) const {
  if (levels.empty()) return h;
  const std::int64_t top = static_cast<std::int64_t>(levels.size()) - 1;
  auto frame_of = [&](std::int64_t ms) { return std::clamp<std::int64_t>(ms / frame_ms, 0, top); };
  const std::int64_t first = frame_of(start), last = frame_of(end);
  const std::int64_t lo = frame_of(p + kMinPiece), hi = frame_of(h);
  if (last <= first || hi <= lo) return h;

  std::vector<float> sorted(levels.begin() + first, levels.begin() + last + 1);
  std::sort(sorted.begin(), sorted.end(), [](float a, float b) {
    // The total order of floats: NaNs of either sign at the ends.
    auto key = [](float f) {
      std::int32_t bits;
      std::memcpy(&bits, &f, 4);
      return bits < 0 ? bits ^ std::int32_t(0x7FFFFFFF) : bits;
    };
    return key(a) < key(b);
  });
  const float median = sorted[sorted.size() / 2];
  const std::int64_t min_frames = std::max<std::int64_t>(1, kMinPause / frame_ms);
  const std::int64_t prefer_from = hi - kPreferStretch / frame_ms;

  std::int64_t cut_frame = -1;
  for (const float factor : {0.15f, 0.30f, 0.50f}) {
    const float threshold = factor * median;
    struct Pause {
      std::int64_t a, b;
    };
    std::vector<Pause> candidates;
    std::int64_t open = -1;  // first frame of the pause being read, or -1
    auto close = [&](std::int64_t b) {
      if (open < 0) return;
      const Pause pz{open, b};
      if (pz.a <= hi && pz.b > lo && pz.b - pz.a >= min_frames) candidates.push_back(pz);
      open = -1;
    };
    for (std::int64_t i = first; i <= last; ++i) {
      if (levels[i] <= threshold) {
        if (open < 0) open = i;
      } else {
        close(i);
      }
    }
    close(last + 1);
    if (candidates.empty()) continue;
    auto longest = [](const std::vector<Pause>& from) {
      const Pause* best = nullptr;
      for (const auto& pz : from)
        if (!best || pz.b - pz.a >= best->b - best->a) best = &pz;  // ties go to the later pause
      return best;
    };
    std::vector<Pause> late;
    for (const auto& pz : candidates)
      if (pz.b > std::max<std::int64_t>(prefer_from, 0)) late.push_back(pz);
    const Pause* best = late.empty() ? longest(candidates) : longest(late);
    cut_frame = (best->a + best->b) / 2;
    break;
  }
  if (cut_frame < 0) {
    double best_mean = 0;
    for (std::int64_t i = lo; i <= hi; ++i) {
      double sum = levels[i];
      int n = 1;
      if (i > 0) sum += levels[i - 1], ++n;
      if (i < top) sum += levels[i + 1], ++n;
      const double mean = sum / n;
      if (cut_frame < 0 || mean <= best_mean) {
        cut_frame = i;
        best_mean = mean;
      }
    }
  }
  return std::clamp(cut_frame * frame_ms, p + kMinPiece, std::max(h, p + kMinPiece));
}

std::vector<SpeechWindow> split_long(const std::vector<SpeechWindow>& windows, std::int64_t limit,
                                     const Loudness* profile) {
  std::vector<SpeechWindow> out;
  for (const auto& [start, e] : windows) {
    if (e - start <= limit) {
      out.emplace_back(start, e);
      continue;
    }
    std::int64_t p = start;
    while (e - p > limit) {
      std::int64_t h = p + limit;
      h = std::min(h, e - kMinPiece);
      h = std::max(h, p + kMinPiece);
      std::int64_t c = h;
      if (profile && !profile->levels.empty()) c = profile->cut(start, e, p, h);
      out.emplace_back(p, c);
      p = c;
    }
    out.emplace_back(p, e);
  }
  return out;
}

std::vector<SpeechWindow> merge_short(const std::vector<SpeechWindow>& windows, std::int64_t limit) {
  std::vector<SpeechWindow> out;
  for (const auto& w : windows) {
    if (!out.empty()) {
      auto& last = out.back();
      const bool near = w.first - last.second <= kMergeGap;
      const bool short_one = w.second - w.first < kMinPiece || last.second - last.first < kMinPiece;
      if (near && short_one && w.second - last.first <= limit) {
        last.second = w.second;
        continue;
      }
    }
    out.push_back(w);
  }
  return out;
}

Result<std::vector<SpeechWindow>> shape_ranges(const std::filesystem::path& wav, const std::vector<SpeechWindow>& ranges,
                                               const StopQuestion& stop) {
  const std::int64_t limit = window_limit_ms();
  std::optional<Loudness> profile;
  if (std::any_of(ranges.begin(), ranges.end(), [&](const SpeechWindow& w) { return w.second - w.first > limit; })) {
    profile = TRY(loudness(wav, stop));
  }
  return merge_short(split_long(ranges, limit, profile ? &*profile : nullptr), limit);
}

Result<std::vector<SpeechWindow>> cut_windows(const std::filesystem::path& wav, std::vector<SpeechWindow> windows,
                                              const StopQuestion& stop) {
  const std::int64_t limit = window_limit_ms();
  if (std::none_of(windows.begin(), windows.end(), [&](const SpeechWindow& w) { return w.second - w.first > limit; }))
    return windows;
  auto profile = TRY(loudness(wav, stop));
  if (!profile)
    log::warn(kLogTarget, "stt: no loudness profile for " + wav.string() + ", over-long windows are cut by length");
  auto cut = split_long(windows, limit, profile ? &*profile : nullptr);
  if (cut.size() > kMaxWindows) return fail(AppError::invalid(std::string(kTooManyWindows)));
  log::info(kLogTarget, fmt::format("stt: {} vad window(s) cut into {} of at most {} ms", windows.size(), cut.size(), limit));
  return cut;
}

std::vector<SpeechWindow> padded(const std::vector<SpeechWindow>& windows, std::int64_t pad) {
  std::vector<SpeechWindow> out;
  out.reserve(windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    const auto [s, e] = windows[i];
    const std::int64_t left = (i == 0 || s - windows[i - 1].second >= kPadGap) ? pad : 0;
    const std::int64_t right = (i + 1 == windows.size() || windows[i + 1].first - e >= kPadGap) ? pad : 0;
    out.emplace_back(std::max<std::int64_t>(0, s - left), e + right);
  }
  return out;
}

std::vector<std::size_t> probe_windows(const std::vector<SpeechWindow>& windows, std::size_t parts) {
  const size_t n = windows.size();
  std::vector<size_t> out;
  if (n <= parts) {
    for (size_t i = 0; i < n; ++i) out.push_back(i);
    return out;
  }
  for (size_t k = 0; k < parts; ++k) {
    const size_t from = k * n / parts, to = (k + 1) * n / parts;
    std::optional<size_t> best;
    for (size_t i = from; i < to; ++i)
      if (!best || windows[i].second - windows[i].first >= windows[*best].second - windows[*best].first) best = i;
    if (best) out.push_back(*best);
  }
  return out;
}

}  // namespace tovra::stt

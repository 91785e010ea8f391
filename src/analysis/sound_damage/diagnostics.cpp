#include "analysis/sound_damage/diagnostics.hpp"

#include <charconv>
#include <limits>
#include <vector>

#include "render/ffmpeg/tail.hpp"
#include "text/utf8.hpp"

namespace tovra::analysis::sound_damage {
namespace {

// Lines end at a line feed; a carriage return before it is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

template <class T>
std::optional<T> read_unsigned(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// "I:S" with each part an unsigned 32-bit number.
std::optional<std::pair<uint32_t, uint32_t>> stream_id(std::string_view s) {
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto input = read_unsigned<uint32_t>(s.substr(0, colon));
  auto stream = read_unsigned<uint32_t>(s.substr(colon + 1));
  if (!input || !stream) return std::nullopt;
  return std::pair{*input, *stream};
}

bool contains_any(std::string_view line, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (line.find(n) != std::string_view::npos) return true;
  return false;
}

void remove_all(std::string& s, std::string_view needle) {
  for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at)) s.erase(at, needle.size());
}

}  // namespace

void PictureDecodeCount::feed(std::string_view line) {
  constexpr std::string_view kErrorLine = "Error while decoding stream #";
  if (const size_t at = line.find(kErrorLine); at != std::string_view::npos) {
    std::string_view rest = line.substr(at + kErrorLine.size());
    const size_t end = rest.find_first_not_of("+0123456789:");
    std::string_view id_text = rest.substr(0, end);
    // "#0:0:" – the colon after the stream number is the message's own.
    if (id_text.ends_with(':')) id_text.remove_suffix(1);
    if (auto id = stream_id(id_text)) {
      ++error_lines_[*id];
      judge();
    }
    return;
  }
  constexpr std::string_view kStats = "Input stream #";
  constexpr std::string_view kVideo = " (video): ";
  const size_t at = line.find(kStats);
  if (at == std::string_view::npos) return;
  const size_t video = line.find(kVideo, at + kStats.size());
  if (video == std::string_view::npos) return;
  auto id = stream_id(line.substr(at + kStats.size(), video - at - kStats.size()));
  if (!id) return;
  std::optional<uint64_t> decoded, errors;
  std::string_view counts = line.substr(video + kVideo.size());
  for (;;) {
    const size_t semi = counts.find(';');
    const std::string_view piece = text::trim(counts.substr(0, semi));
    auto number_before = [&](std::string_view suffix) -> std::optional<uint64_t> {
      if (!piece.ends_with(suffix)) return std::nullopt;
      return read_unsigned<uint64_t>(text::trim(piece.substr(0, piece.size() - suffix.size())));
    };
    if (!decoded) decoded = number_before(" frames decoded");
    if (!errors) errors = number_before(" decode errors");
    if (semi == std::string_view::npos) break;
    counts.remove_prefix(semi + 1);
  }
  if (!decoded) return;
  if (errors) {
    if (*errors / 2 > *decoded || (*errors / 2 == *decoded && *errors % 2 == 1)) failed_ = true;
    return;
  }
  decoded_[*id] = *decoded;
  judge();
}

void PictureDecodeCount::judge() {
  for (const auto& [id, decoded] : decoded_) {
    auto e = error_lines_.find(id);
    if (e == error_lines_.end()) continue;
    const uint64_t errors = e->second;
    if (errors / 2 > decoded || (errors / 2 == decoded && errors % 2 == 1)) failed_ = true;
  }
}

bool picture_decode_errors(std::string_view text) {
  PictureDecodeCount count;
  for (auto line : split_lines(text)) count.feed(line);
  return count.failed();
}

std::optional<std::string> failure_diagnostic(std::string_view line) {
  if (contains_any(line, {"[info]", "[verbose]", "[debug]", "[trace]"})) return std::nullopt;
  return std::string(line);
}

std::optional<std::string> picture_diagnostic(std::string_view line) {
  if (contains_any(line, {"[verbose] ", "[debug] "})) return std::nullopt;
  std::string out(line);
  for (auto tag : {"[info] ", "[error] ", "[warning] ", "[fatal] "}) remove_all(out, tag);
  return out;
}

std::string failure_tail(std::string_view text, size_t limit) {
  std::string picture, main, warning;
  auto add = [](std::string& group, std::string_view line) {
    if (!group.empty()) group += '\n';
    group += line;
  };
  for (auto line : split_lines(text)) {
    if (!failure_diagnostic(line)) continue;
    const std::string cleaned = *picture_diagnostic(line);  // failure_diagnostic let no "[verbose]"/"[debug]" through
    if (cleaned.find("PICTURE_DECODE_FAILED") != std::string::npos)
      add(picture, cleaned);
    else if (line.find("[warning]") != std::string_view::npos)
      add(warning, cleaned);
    else
      add(main, cleaned);
  }
  std::string result = render::ffmpeg::tail(picture, limit);
  auto chars = [](std::string_view s) { return text::code_points(s).size(); };
  for (const std::string* group : {&main, &warning}) {
    const size_t used = chars(result) + (result.empty() ? 0 : 1);
    const size_t room = limit > used ? limit - used : 0;
    std::string t = render::ffmpeg::tail(*group, room);
    if (t.empty()) continue;
    if (!result.empty()) result += '\n';
    result += t;
  }
  return result;
}

}  // namespace tovra::analysis::sound_damage

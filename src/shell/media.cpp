#include "shell/media.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

namespace tovra::shell {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kMediaTypes{{
    {".mp4", "video/mp4"},   {".m4v", "video/mp4"},   {".mov", "video/quicktime"}, {".webm", "video/webm"},
    {".mkv", "video/x-matroska"}, {".mp3", "audio/mpeg"}, {".m4a", "audio/mp4"},   {".aac", "audio/aac"},
    {".wav", "audio/wav"},   {".ogg", "audio/ogg"},   {".opus", "audio/ogg"},     {".flac", "audio/flac"},
    {".png", "image/png"},   {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},    {".webp", "image/webp"},
    {".gif", "image/gif"},   {".vtt", "text/vtt"},
}};

bool inside(const std::filesystem::path& root, const std::filesystem::path& candidate) {
  auto c = candidate.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++c) {
    if (r->empty()) continue;  // a trailing separator
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

std::string lower(std::string text) {
  for (auto& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::optional<uint64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<MediaFile> resolve_media(const std::vector<std::filesystem::path>& roots, std::string_view requested) {
  if (requested.empty() || requested.find('\0') != std::string_view::npos) return std::nullopt;
  std::filesystem::path asked(requested);
  if (!asked.is_absolute()) return std::nullopt;
  std::error_code ec;
  auto resolved = std::filesystem::canonical(asked, ec);
  if (ec || !std::filesystem::is_regular_file(resolved, ec)) return std::nullopt;
  bool allowed = false;
  for (const auto& root : roots) {
    if (root.empty() || !root.is_absolute()) continue;
    auto canonical_root = std::filesystem::canonical(root, ec);
    if (!ec && inside(canonical_root, resolved)) {
      allowed = true;
      break;
    }
  }
  if (!allowed) return std::nullopt;
  std::string ext = lower(resolved.extension().string());
  for (const auto& [known, type] : kMediaTypes) {
    if (ext == known) {
      auto size = std::filesystem::file_size(resolved, ec);
      if (ec) return std::nullopt;
      return MediaFile{resolved, std::string(type), size};
    }
  }
  return std::nullopt;
}

RangeDecision decide_range(std::optional<std::string_view> header, uint64_t size, uint64_t max_bytes) {
  if (!header) return {};
  std::string_view spec = *header;
  constexpr std::string_view unit = "bytes=";
  if (!spec.starts_with(unit)) return {};
  spec.remove_prefix(unit.size());
  if (spec.find(',') != std::string_view::npos) return {};  // several ranges: the whole file instead
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  auto first_text = spec.substr(0, dash);
  auto last_text = spec.substr(dash + 1);
  uint64_t first = 0, last = 0;
  if (first_text.empty()) {
    auto suffix = number(last_text);
    if (!suffix) return {};
    if (*suffix == 0 || size == 0) return {RangeDecision::Unsatisfiable};
    first = size - std::min(*suffix, size);
    last = size - 1;
  } else {
    auto f = number(first_text);
    if (!f) return {};
    if (*f >= size) return {RangeDecision::Unsatisfiable};
    first = *f;
    if (last_text.empty()) {
      last = size - 1;
    } else {
      auto l = number(last_text);
      if (!l || *l < first) return {};
      last = std::min(*l, size - 1);
    }
  }
  if (max_bytes > 0 && last - first + 1 > max_bytes) last = first + max_bytes - 1;
  return {RangeDecision::Partial, first, last};
}

}  // namespace tovra::shell

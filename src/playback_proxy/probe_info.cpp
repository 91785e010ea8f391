#include "playback_proxy/probe_info.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "text/utf8.hpp"

namespace tovra::playback_proxy {
namespace {

std::optional<std::string> text_of(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> number(std::string_view s) {
  s = text::trim(s);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::pair<double, double>> ratio(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto slash = text->find('/');
  if (slash == std::string::npos) return std::nullopt;
  auto num = number(std::string_view(*text).substr(0, slash));
  auto den = number(std::string_view(*text).substr(slash + 1));
  if (!num || !den) return std::nullopt;
  return std::make_pair(*num, *den);
}

std::optional<double> positive_rate(const std::optional<std::string>& text) {
  auto r = ratio(text);
  if (r && r->first > 0 && r->second > 0) return r->first / r->second;
  return std::nullopt;
}

}  // namespace

ProbeInfo info_from_stream(const nlohmann::json& stream) {
  ProbeInfo info;
  if (!stream.is_object()) return info;

  if (auto tb = ratio(text_of(stream, "time_base"))) {
    const double den = tb->second;
    if (tb->first == 1 && den >= 1 && den <= 10'000'000 && std::floor(den) == den) {
      info.timescale = static_cast<uint32_t>(den);
    }
  }

  const auto transfer = text_of(stream, "color_transfer");
  if (transfer && (*transfer == "smpte2084" || *transfer == "arib-std-b67")) {
    Hdr hdr;
    hdr.transfer = *transfer;
    const auto prim = text_of(stream, "color_primaries");
    hdr.primaries = prim == "smpte432" ? "smpte432" : prim == "smpte431" ? "smpte431" : prim == "bt709" ? "709" : "2020";
    const auto space = text_of(stream, "color_space");
    hdr.matrix = space == "bt709" ? "709" : space == "bt2020c" ? "2020_cl" : "2020_ncl";
    const auto range = text_of(stream, "color_range");
    hdr.range = range == "tv" ? Range::Limited : range == "pc" ? Range::Full : Range::Unspecified;
    info.hdr = hdr;
  }

  if (auto fps = positive_rate(text_of(stream, "avg_frame_rate"))) {
    info.fps = *fps;
  } else if (auto rfps = positive_rate(text_of(stream, "r_frame_rate"))) {
    info.fps = *rfps;
  }

  const auto field = text_of(stream, "field_order");
  info.interlaced = field == "tt" || field == "bb" || field == "tb" || field == "bt";

  bool vp9_tag = false;
  if (text_of(stream, "codec_name") == "vp9") {
    auto tags = stream.find("tags");
    if (tags != stream.end() && tags->is_object()) {
      for (auto it = tags->begin(); it != tags->end(); ++it) {
        if (text::ascii_iequals(it.key(), "alpha_mode") && it->is_string() && it->get<std::string>() == "1") vp9_tag = true;
      }
    }
  }
  if (vp9_tag) {
    info.alpha = info.vp9_alpha = true;
  } else if (auto pix = text_of(stream, "pix_fmt")) {
    info.alpha = pix->starts_with("yuva") || pix->starts_with("gbrap") || pix->starts_with("ya") ||
                 pix->find("rgba") != std::string::npos || pix->find("bgra") != std::string::npos ||
                 pix->find("argb") != std::string::npos || pix->find("abgr") != std::string::npos;
  }
  return info;
}

}  // namespace tovra::playback_proxy

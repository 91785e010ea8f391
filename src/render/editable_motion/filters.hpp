// The colour and look filters of an editable motion document. A filter is a
// tagged object: "kind" names it, and the one parameter of the six kinds that
// have one stands beside it.
#pragma once

#include <string_view>
#include <vector>

#include "json/codec.hpp"

namespace tovra::render::editable_motion {

enum class FilterKind { Grayscale, Blur, Brightness, Contrast, Saturation, Hue, Sepia, Sharpen, Vignette };

struct VideoFilter {
  FilterKind kind = FilterKind::Grayscale;
  double value = 0.0;  // radius, amount or degrees; unused by the three kinds without one

  // The parameter key of the kind, or empty for grayscale, sepia and vignette.
  std::string_view param_key() const;
  friend bool operator==(const VideoFilter& a, const VideoFilter& b);
};

}  // namespace tovra::render::editable_motion

namespace tovra::json {

template <>
struct Codec<render::editable_motion::VideoFilter> {
  using VideoFilter = render::editable_motion::VideoFilter;
  // Faults that show only once the whole filter was read (parameter missing,
  // extra members) come back in `deferred`, so a list can place them after it
  // has looked for the end of the list.
  static Decoded<VideoFilter> read_deferred(Source& s, std::optional<DecodeError>& deferred);
  static Decoded<VideoFilter> read(Source& s);
  static void write(Writer& w, const VideoFilter& f);
  static Value to_value(const VideoFilter& f);
};

template <>
struct Codec<std::vector<render::editable_motion::VideoFilter>> {
  using VideoFilter = render::editable_motion::VideoFilter;
  static Decoded<std::vector<VideoFilter>> read(Source& s);
  static void write(Writer& w, const std::vector<VideoFilter>& v);
  static Value to_value(const std::vector<VideoFilter>& v);
};

}  // namespace tovra::json

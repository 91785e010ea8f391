#include "render/editable_motion/filters.hpp"

#include <array>
#include <string>
#include <utility>

namespace tovra::render::editable_motion {

namespace {

constexpr std::array<std::string_view, 9> kNames{"grayscale", "blur",  "brightness", "contrast", "saturation",
                                                 "hue",       "sepia", "sharpen",    "vignette"};
constexpr std::array<std::string_view, 9> kVariants{"Grayscale", "Blur",  "Brightness", "Contrast", "Saturation",
                                                    "Hue",       "Sepia", "Sharpen",    "Vignette"};

std::string_view param_of(FilterKind k) {
  switch (k) {
    case FilterKind::Blur: return "radius";
    case FilterKind::Hue: return "degrees";
    case FilterKind::Brightness:
    case FilterKind::Contrast:
    case FilterKind::Saturation:
    case FilterKind::Sharpen: return "amount";
    default: return {};
  }
}

}  // namespace

std::string_view VideoFilter::param_key() const { return param_of(kind); }

bool operator==(const VideoFilter& a, const VideoFilter& b) {
  if (a.kind != b.kind) return false;
  return param_of(a.kind).empty() || a.value == b.value;
}

}  // namespace tovra::render::editable_motion

namespace tovra::json {

using render::editable_motion::FilterKind;
using render::editable_motion::kNames;
using render::editable_motion::kVariants;
using render::editable_motion::param_of;

namespace {

Decoded<FilterKind> read_tag(Source& s) {
  if (TRY(s.peek()) != Kind::String) return decode_fail(s.invalid_type("variant identifier"));
  std::string name = std::get<std::string>(TRY(s.take_scalar()));
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<FilterKind>(i);
  }
  return decode_fail(s.error("unknown variant `" + name +
                             "`, expected one of `grayscale`, `blur`, `brightness`, `contrast`, `saturation`, "
                             "`hue`, `sepia`, `sharpen`, `vignette`"));
}

std::optional<double> number_of(const Value& v) {
  if (v.is_number_float()) return v.get<double>();
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

Decoded<render::editable_motion::VideoFilter> Codec<render::editable_motion::VideoFilter>::read_deferred(
    Source& s, std::optional<DecodeError>& deferred) {
  Kind k = TRY(s.peek());
  std::optional<FilterKind> kind;
  std::vector<std::pair<std::string, Value>> kept;  // members or elements besides the tag
  bool array_form = k == Kind::Array;
  if (k == Kind::Object) {
    TRY(s.begin_object());
    while (true) {
      auto key = TRY(s.next_key());
      if (!key) break;
      if (*key == "kind") {
        if (kind) return decode_fail(s.error("duplicate field `kind`"));
        kind = TRY(read_tag(s));
      } else {
        Value v = TRY(s.take_value());
        kept.emplace_back(std::move(*key), std::move(v));
      }
    }
    if (!kind) return decode_fail(s.error("missing field `kind`"));
  } else if (array_form) {
    TRY(s.begin_array());
    if (!TRY(s.next_element())) return decode_fail(s.error("missing field `kind`"));
    kind = TRY(read_tag(s));
    while (TRY(s.next_element())) kept.emplace_back(std::string(), TRY(s.take_value()));
  } else {
    return decode_fail(s.invalid_type("internally tagged enum VideoFilter"));
  }

  VideoFilter f;
  f.kind = *kind;
  std::string param(param_of(*kind));
  auto later = [&](std::string message) -> Decoded<VideoFilter> {
    deferred = s.error(std::move(message));
    return f;
  };
  if (param.empty()) {
    if (array_form && !kept.empty()) {
      return later("invalid length " + std::to_string(kept.size()) + ", expected 0 elements in sequence");
    }
    return f;
  }
  if (kept.empty()) {
    if (array_form) {
      return later("invalid length 0, expected struct variant VideoFilter::" +
                   std::string(kVariants[static_cast<std::size_t>(*kind)]) + " with 1 element");
    }
    return later("missing field `" + param + "`");
  }
  if (!array_form && kept[0].first != param) {
    return later("unknown field `" + kept[0].first + "`, expected `" + param + "`");
  }
  auto number = number_of(kept[0].second);
  if (!number) return later("invalid type: " + describe(kept[0].second) + ", expected f64");
  f.value = *number;
  if (kept.size() > 1) {
    if (array_form) {
      return later("invalid length " + std::to_string(kept.size()) + ", expected 1 element in sequence");
    }
    if (kept[1].first == param) return later("duplicate field `" + param + "`");
    return later("unknown field `" + kept[1].first + "`, expected `" + param + "`");
  }
  return f;
}

Decoded<render::editable_motion::VideoFilter> Codec<render::editable_motion::VideoFilter>::read(Source& s) {
  std::optional<DecodeError> deferred;
  VideoFilter f = TRY(read_deferred(s, deferred));
  if (deferred) return decode_fail(std::move(*deferred));
  return f;
}

void Codec<render::editable_motion::VideoFilter>::write(Writer& w, const VideoFilter& f) {
  w.begin_object();
  w.key("kind");
  w.string(kNames[static_cast<std::size_t>(f.kind)]);
  if (auto param = param_of(f.kind); !param.empty()) {
    w.key(param);
    w.number(f.value);
  }
  w.end_object();
}

Value Codec<render::editable_motion::VideoFilter>::to_value(const VideoFilter& f) {
  Value out = Value::object();
  out["kind"] = std::string(kNames[static_cast<std::size_t>(f.kind)]);
  if (auto param = param_of(f.kind); !param.empty()) out[std::string(param)] = Codec<double>::to_value(f.value);
  return out;
}

Decoded<std::vector<render::editable_motion::VideoFilter>>
Codec<std::vector<render::editable_motion::VideoFilter>>::read(Source& s) {
  if (TRY(s.peek()) != Kind::Array) return decode_fail(s.invalid_type("a sequence"));
  TRY(s.begin_array());
  std::vector<VideoFilter> out;
  while (TRY(s.next_element())) {
    std::optional<DecodeError> deferred;
    out.push_back(TRY(Codec<VideoFilter>::read_deferred(s, deferred)));
    if (deferred) {
      // Such a fault is placed where the list reader stands once it has looked
      // for the list's end: after the closing bracket, or after the comma and
      // white space that follow the filter.
      (void)s.next_element();
      return decode_fail(s.error(std::move(deferred->message)));
    }
  }
  return out;
}

void Codec<std::vector<render::editable_motion::VideoFilter>>::write(Writer& w, const std::vector<VideoFilter>& v) {
  w.begin_array();
  for (const auto& f : v) Codec<VideoFilter>::write(w, f);
  w.end_array();
}

Value Codec<std::vector<render::editable_motion::VideoFilter>>::to_value(const std::vector<VideoFilter>& v) {
  Value out = Value::array();
  for (const auto& f : v) out.push_back(Codec<VideoFilter>::to_value(f));
  return out;
}

}  // namespace tovra::json

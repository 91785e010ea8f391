#include "render/framing.hpp"

#include <cmath>

#include "json/number.hpp"
#include "json/source.hpp"
#include "text/utf8.hpp"

namespace tovra::render::framing {

namespace {

// Shortest digits that read back, without exponent and without a bare ".0".
std::string number_text(double v) {
  std::string s = json::float_display(v);
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

const json::Schema<Framing>& Framing::json_schema() {
  using json::field;
  static const json::Schema<Framing> s(
      "Framing", json::UnknownKeys::Refuse,
      {field<&Framing::x>("x"), field<&Framing::y>("y"), field<&Framing::zoom>("zoom")});
  return s;
}

Result<Framing> Framing::parse_explicit(const json::Value& value) {
  auto read = json::from_value<Framing>(value);
  if (!read) {
    return fail(AppError::invalid(R"(FRAMING_INVALID · framing is {"x":0..1,"y":0..1,"zoom":1..100} ()" +
                                  read.error().text() + ")"));
  }
  Framing f = *read;
  if (!within(f.x, 0, 1) || !within(f.y, 0, 1) || !within(f.zoom, 1, 100)) {
    return fail(AppError::invalid(
        "FRAMING_INVALID · x and y must be 0..1 (centre of interest, 0..1 of the full footage frame) and zoom "
        "1..100; got x=" +
        number_text(f.x) + ", y=" + number_text(f.y) + ", zoom=" + number_text(f.zoom)));
  }
  f.source = false;
  return f;
}

std::string to_compact_text(const Framing& f) { return json::to_compact(f); }

}  // namespace tovra::render::framing

namespace tovra::render::spec {

Result<std::optional<framing::Framing>> parse_framing(const std::optional<std::string>& text) {
  if (!text || text::is_blank(*text)) return std::optional<framing::Framing>{};
  auto value = json::parse(*text);
  if (!value) return fail(value.error().to_app_error());
  return std::optional<framing::Framing>(TRY(framing::Framing::parse_explicit(*value)));
}

Result<std::optional<framing::Framing>> parse_framing_in(const std::optional<std::string>& text,
                                                         const std::optional<std::string>& space) {
  auto f = TRY(parse_framing(text));
  if (f) f->source = space && *space == "source";
  return f;
}

}  // namespace tovra::render::spec

#include "bundle/scene_motion.hpp"

namespace tovra::bundle {

Result<render::editable_motion::EditableMotion> parse_placed(const json::Value& value) {
  auto m = render::editable_motion::decode_value(value);
  if (!m) return fail(AppError::invalid("editable_motion: " + m.error().text()));
  return std::move(*m);
}

Result<void> validate_for_cut(const render::editable_motion::EditableMotion& m, const std::string& path,
                              std::int64_t start_ms, std::int64_t duration_ms) {
  std::int64_t end = 0;
  if (__builtin_add_overflow(start_ms, duration_ms, &end)) {
    return fail(AppError::invalid("source interval overflows"));
  }
  if (m.source.path != path || m.source.in_ms != start_ms || m.source.out_ms != end) {
    return fail(AppError::invalid("editable_motion source must exactly match the verified footage path and interval"));
  }
  return {};
}

}  // namespace tovra::bundle

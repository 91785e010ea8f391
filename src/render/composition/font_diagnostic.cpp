#include "render/composition/font_diagnostic.hpp"

namespace tovra::render::composition {

const json::Schema<FontDiagnostic>& FontDiagnostic::json_schema() {
  using F = FontDiagnostic;
  using json::field;
  using json::Need;
  static const json::Schema<F> s("FontDiagnostic", json::UnknownKeys::Skip,
                                 {field<&F::requested_family>("requestedFamily", Need::Required),
                                  field<&F::requested_weight>("requestedWeight", Need::Required),
                                  field<&F::requested_style>("requestedStyle", Need::Required),
                                  field<&F::resolution>("resolution", Need::Required),
                                  field<&F::fallback_family>("fallbackFamily"),
                                  field<&F::message>("message", Need::Required)});
  return s;
}

}  // namespace tovra::render::composition

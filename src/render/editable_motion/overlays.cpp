#include "render/editable_motion/overlays.hpp"

namespace tovra::render::editable_motion {

using json::Emit;
using json::field;
using json::Need;
using json::UnknownKeys;

const json::Schema<Highlight>& Highlight::json_schema() {
  using H = Highlight;
  static const json::Schema<H> s("Highlight", UnknownKeys::Refuse,
                                 {field<&H::from_ms>("fromMs", Need::Required), field<&H::to_ms>("toMs", Need::Required),
                                  field<&H::x>("x", Need::Required), field<&H::y>("y", Need::Required),
                                  field<&H::w>("w", Need::Required), field<&H::h>("h", Need::Required),
                                  field<&H::dim>("dim"), field<&H::fade_ms>("fadeMs"), field<&H::outline>("outline")});
  return s;
}

const json::Schema<MaskKey>& MaskKey::json_schema() {
  using K = MaskKey;
  static const json::Schema<K> s("MaskKey", UnknownKeys::Refuse,
                                 {field<&K::at_ms>("atMs", Need::Required), field<&K::x>("x", Need::Required),
                                  field<&K::y>("y", Need::Required), field<&K::w>("w", Need::Required),
                                  field<&K::h>("h", Need::Required),
                                  field<&K::source_at_ms>("sourceAtMs", Need::Defaulted, Emit::UnlessNull)});
  return s;
}

const json::Schema<Mask>& Mask::json_schema() {
  using M = Mask;
  static const json::Schema<M> s(
      "Mask", UnknownKeys::Refuse,
      {field<&M::from_ms>("fromMs", Need::Defaulted, Emit::UnlessNull),
       field<&M::to_ms>("toMs", Need::Defaulted, Emit::UnlessNull), field<&M::x>("x", Need::Required),
       field<&M::y>("y", Need::Required), field<&M::w>("w", Need::Required), field<&M::h>("h", Need::Required),
       field<&M::style>("style", Need::Defaulted, Emit::UnlessDefault),
       field<&M::color>("color", Need::Defaulted, Emit::UnlessNull),
       field<&M::source_from_ms>("sourceFromMs", Need::Defaulted, Emit::UnlessNull),
       field<&M::source_to_ms>("sourceToMs", Need::Defaulted, Emit::UnlessNull),
       field<&M::keys>("keys", Need::Defaulted, Emit::UnlessEmpty)});
  return s;
}

const json::Schema<BakedFallback>& BakedFallback::json_schema() {
  using B = BakedFallback;
  static const json::Schema<B> s("BakedFallback", UnknownKeys::Refuse,
                                 {field<&B::scope>("scope", Need::Required), field<&B::reason>("reason", Need::Required),
                                  field<&B::effects>("effects", Need::Required)});
  return s;
}

}  // namespace tovra::render::editable_motion

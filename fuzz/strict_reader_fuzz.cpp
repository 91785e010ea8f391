// libFuzzer target for the strict JSON readers and the writer.
// Any input must end in a value or a failure, never a crash, and whatever is
// read must be written and read back to the same thing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bundle/forms.hpp"
#include "bundle/project_bundle.hpp"
#include "bundle/scene_fix.hpp"
#include "bundle/sheet_concept.hpp"
#include "json/codec.hpp"
#include "json/source.hpp"
#include "json/value.hpp"
#include "json/write.hpp"
#include "render/editable_motion/document.hpp"

namespace {

using namespace tovra;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

template <class T>
void round_trip_text(std::string_view text) {
  auto r = json::from_text<T>(text);
  if (!r) {
    check(!r.error().message.empty());
    return;
  }
  auto again = json::from_text<T>(json::to_compact(*r));
  check(again.has_value() && *again == *r);
  auto pretty = json::from_text<T>(json::to_pretty(*r));
  check(pretty.has_value() && *pretty == *r);
  auto from_value = json::from_value<T>(json::to_value(*r));
  check(from_value.has_value() && *from_value == *r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto value = json::parse(text);
  if (value) {
    std::string compact = json::compact(*value);
    auto back = json::parse(compact);
    check(back.has_value() && json::same_value(*back, *value));
    check(json::compact(*back) == compact);
    auto pretty = json::parse(json::pretty(*value));
    check(pretty.has_value() && json::same_value(*pretty, *value));
    // The value reader over whatever was parsed.
    auto bundle = json::from_value<bundle::ProjectBundle>(*value);
    if (bundle) {
      auto again = json::from_text<bundle::ProjectBundle>(bundle::compact_text(*bundle));
      check(again.has_value() && *again == *bundle);
    }
    (void)render::editable_motion::decode_value(*value);
  }

  round_trip_text<bundle::ProjectBundle>(text);
  round_trip_text<render::editable_motion::EditableMotion>(text);
  round_trip_text<std::vector<bundle::ConceptSceneB>>(text);
  round_trip_text<bundle::SceneRevisionB>(text);
  (void)bundle::decode_save_args(text);
  return 0;
}

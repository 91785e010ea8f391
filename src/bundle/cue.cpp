#include "bundle/cue.hpp"

namespace tovra::bundle {

const json::Schema<CueB>& CueB::json_schema() {
  using json::field;
  static const json::Schema<CueB> s(
      "CueB", json::UnknownKeys::Skip,
      {field<&CueB::id>("id"), field<&CueB::ordinal>("ordinal"), field<&CueB::start_ms>("startMs"),
       field<&CueB::end_ms>("endMs"), field<&CueB::text>("text"), field<&CueB::words>("words"),
       field<&CueB::approved>("approved"), field<&CueB::tries>("tries"), field<&CueB::rejected>("rejected")});
  return s;
}

const json::Schema<VariationB>& VariationB::json_schema() {
  using json::field;
  static const json::Schema<VariationB> s("VariationB", json::UnknownKeys::Skip,
                                          {field<&VariationB::id>("id"), field<&VariationB::hook>("hook"),
                                           field<&VariationB::tone>("tone"), field<&VariationB::status>("status")});
  return s;
}

std::string variations_to_text(const std::vector<VariationB>& list) { return json::to_compact(list); }

Result<std::vector<VariationB>> variations_from_text(std::string_view text) {
  return json::read_text<std::vector<VariationB>>(text);
}

}  // namespace tovra::bundle

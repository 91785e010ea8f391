#include "bundle/sheet_concept.hpp"

namespace tovra::bundle {

const json::Schema<SheetItemB>& SheetItemB::json_schema() {
  using S = SheetItemB;
  using json::field;
  static const json::Schema<S> s("SheetItemB", json::UnknownKeys::Skip,
                                 {field<&S::id>("id"), field<&S::source_kind>("sourceKind"), field<&S::kind>("kind"),
                                  field<&S::meta>("meta"), field<&S::relative_path>("relativePath"),
                                  field<&S::source_url>("sourceUrl")});
  return s;
}

const json::Schema<ConceptSceneB>& ConceptSceneB::json_schema() {
  using C = ConceptSceneB;
  using json::field;
  static const json::Schema<C> s("ConceptSceneB", json::UnknownKeys::Skip,
                                 {field<&C::no>("no"), field<&C::what>("what"), field<&C::src>("src"),
                                  field<&C::footage_file>("footageFile")});
  return s;
}

const json::Schema<ConceptB>& ConceptB::json_schema() {
  using C = ConceptB;
  using json::field;
  static const json::Schema<C> s(
      "ConceptB", json::UnknownKeys::Skip,
      {field<&C::id>("id"), field<&C::name>("name"), field<&C::hook>("hook"), field<&C::mood>("mood"),
       field<&C::look>("look"), field<&C::footage_used>("footageUsed"), field<&C::footage_total>("footageTotal"),
       field<&C::footage_tags>("footageTags"), field<&C::plan>("plan"), field<&C::footage_basis>("footageBasis"),
       field<&C::footage_missing>("footageMissing")});
  return s;
}

std::string plan_to_text(const std::vector<ConceptSceneB>& plan) { return json::to_compact(plan); }

Result<std::vector<ConceptSceneB>> plan_from_text(std::string_view text) {
  return json::read_text<std::vector<ConceptSceneB>>(text);
}

std::string tags_to_text(const std::vector<std::string>& tags) { return json::to_compact(tags); }

Result<std::vector<std::string>> tags_from_text(std::string_view text) {
  return json::read_text<std::vector<std::string>>(text);
}

}  // namespace tovra::bundle

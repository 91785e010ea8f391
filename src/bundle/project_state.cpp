#include "bundle/project_state.hpp"

namespace tovra::bundle {

const json::Schema<ProjectStateB>& ProjectStateB::json_schema() {
  using P = ProjectStateB;
  using json::field;
  static const json::Schema<P> s(
      "ProjectStateB", json::UnknownKeys::Skip,
      {field<&P::folder>("folder"),
       field<&P::salepage>("salepage"),
       field<&P::brand>("brand"),
       field<&P::product_source>("productSource"),
       field<&P::product_text>("productText"),
       field<&P::product_files>("productFiles"),
       field<&P::brief>("brief"),
       field<&P::mode>("mode"),
       field<&P::template_id>("template"),
       field<&P::aspect>("aspect"),
       field<&P::audio_source>("audioSource"),
       field<&P::scan_plan>("scanPlan"),
       field<&P::sheet_checked>("sheetChecked"),
       field<&P::captions>("captions"),
       field<&P::caption_edited>("captionEdited"),
       field<&P::excluded>("excluded"),
       field<&P::concepts>("concepts"),
       field<&P::concept_custom>("conceptCustom"),
       field<&P::concept_rounds>("conceptRounds"),
       field<&P::dismissed_concepts>("dismissedConcepts"),
       field<&P::brief_check>("briefCheck")});
  return s;
}

}  // namespace tovra::bundle

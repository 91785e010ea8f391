#include "bundle/clip_row.hpp"

namespace tovra::bundle {

const json::Schema<ClipRecB>& ClipRecB::json_schema() {
  using C = ClipRecB;
  using json::field;
  static const json::Schema<C> s(
      "ClipRecB", json::UnknownKeys::Skip,
      {field<&C::dub_language>("dubLanguage"), field<&C::parent_clip_id>("parentClipId"),
       field<&C::revision_note>("revisionNote"), field<&C::id>("id"), field<&C::name>("name"),
       field<&C::hook>("hook"), field<&C::status>("status"), field<&C::pct>("pct"),
       field<&C::fail_reason>("failReason"), field<&C::concept_id>("conceptId"),
       field<&C::output_relpath>("outputRelpath")});
  return s;
}

}  // namespace tovra::bundle

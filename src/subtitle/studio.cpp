#include "subtitle/studio.hpp"

#include "json/source.hpp"

namespace tovra::subtitle::studio {

Result<Document> load_for_editor(db::Connection& project, const std::string& project_id, const std::string& clip_id) {
  auto found = TRY(project.query_optional("SELECT 1 FROM clips WHERE id=?1 AND project_id=?2",
                                          [](db::Statement& s) { return s.int64(0); }, clip_id, project_id));
  if (!found)
    return fail(AppError::invalid("Clip does not belong to project: clip_id " + clip_id + " is not a clip of project " +
                                  project_id +
                                  ". A clip is made by push_concepts then select_concepts (or create_clip_revision "
                                  "from an existing clip); get_project_state lists this project's clips."));
  Document doc;
  struct Track {
    bool enabled;
    std::optional<std::string> document;
  };
  auto track = TRY(project.query_optional("SELECT enabled, studio_document_json FROM subtitle_tracks WHERE clip_id=?1",
                                          [](db::Statement& s) { return Track{s.int64(0) != 0, s.opt_text(1)}; },
                                          clip_id));
  if (track) doc.enabled = track->enabled;
  if (track && track->document) {
    auto value = json::parse(*track->document);
    if (value && value->is_object()) {
      if (auto e = value->find("enabled"); e != value->end() && e->is_boolean()) doc.enabled = e->get<bool>();
      if (auto cues = value->find("cues"); cues != value->end() && cues->is_array()) {
        for (const auto& cue : *cues)
          if (cue.is_object() && cue.contains("text") && cue["text"].is_string())
            doc.cue_texts.push_back(cue["text"].get<std::string>());
        return doc;
      }
    }
  }
  doc.cue_texts = TRY(project.query_all("SELECT text FROM subtitle_cues WHERE clip_id=?1 ORDER BY ordinal",
                                        [](db::Statement& s) { return s.text(0); }, clip_id));
  return doc;
}

}  // namespace tovra::subtitle::studio

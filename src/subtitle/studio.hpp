// The subtitle document of a clip as the editor sees it. Only what the workflow
// delivery check reads is built so far: whether subtitles are on, and the cue texts.
#pragma once

#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::subtitle::studio {

struct Document {
  bool enabled = true;
  std::vector<std::string> cue_texts;
};

// The stored document's cues, or else the clip's own cues; a clip of another
// project is refused.
Result<Document> load_for_editor(db::Connection& project, const std::string& project_id, const std::string& clip_id);

}  // namespace tovra::subtitle::studio

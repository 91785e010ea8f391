// The source-evidence IPC commands: the project's analysis index for the
// set-up screens, and the user's correction of one transcript segment.
#pragma once

#include <string>

#include "db/control_db.hpp"
#include "json/codec.hpp"

namespace tovra::ipc {
class Registry;
}

namespace tovra::analysis {

struct SourceEvidenceArgs {
  std::string project_id;
  static const json::Schema<SourceEvidenceArgs>& json_schema();
};

struct EditTranscriptArgs {
  std::string project_id;
  std::string hash;
  std::string segment;
  std::string text;
  static const json::Schema<EditTranscriptArgs>& json_schema();
};

// `source_evidence` and `edit_source_transcript`, both synchronous.
void register_commands(ipc::Registry& registry, db::SharedControl control);

}  // namespace tovra::analysis

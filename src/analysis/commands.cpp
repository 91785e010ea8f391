#include "analysis/commands.hpp"

#include "analysis/edit.hpp"
#include "analysis/index.hpp"
#include "db/registry.hpp"
#include "ipc/registry.hpp"
#include "project_control/claim.hpp"
#include "project_control/gate.hpp"

namespace tovra::analysis {

using json::field;
using json::Need;

const json::Schema<SourceEvidenceArgs>& SourceEvidenceArgs::json_schema() {
  static const json::Schema<SourceEvidenceArgs> s(
      "SourceEvidenceArgs", json::UnknownKeys::Skip,
      {field<&SourceEvidenceArgs::project_id>("projectId", Need::Required)});
  return s;
}

const json::Schema<EditTranscriptArgs>& EditTranscriptArgs::json_schema() {
  static const json::Schema<EditTranscriptArgs> s("EditTranscriptArgs", json::UnknownKeys::Skip,
                                                  {field<&EditTranscriptArgs::project_id>("projectId", Need::Required),
                                                   field<&EditTranscriptArgs::hash>("hash", Need::Required),
                                                   field<&EditTranscriptArgs::segment>("segment", Need::Required),
                                                   field<&EditTranscriptArgs::text>("text", Need::Required)});
  return s;
}

namespace {

// The project's footage folder from its registry row; "not found: <id>" without one.
Result<std::string> project_folder(db::ControlDb& control, const std::string& project_id) {
  auto row = TRY(control.read([&](db::Connection& c) { return db::control::registry_get(c, project_id); }));
  if (!row) return fail(AppError::not_found(project_id));
  return row->footage_folder;
}

}  // namespace

void register_commands(ipc::Registry& registry, db::SharedControl control) {
  registry.add<SourceEvidenceArgs>("source_evidence", ipc::Lane::Sync,
                                   [control](ipc::Context&, const SourceEvidenceArgs& args) -> Result<Index> {
                                     auto folder = TRY(project_folder(*control, args.project_id));
                                     return load(folder);
                                   });
  registry.add<EditTranscriptArgs>(
      "edit_source_transcript", ipc::Lane::Sync,
      [control](ipc::Context&, const EditTranscriptArgs& args) -> Result<void> {
        auto gate = project_control::gate(args.project_id)->lock();
        TRY(control->read([&](db::Connection& c) { return project_control::check_current(c, args.project_id); }));
        auto folder = TRY(project_folder(*control, args.project_id));
        return edit_segment(folder, args.hash, args.segment, args.text);
      });
}

}  // namespace tovra::analysis

// Writing a whole bundle back to its project database in one immediate
// transaction, under the project's revision counter. The per-table writers
// run inside the transaction that `save` opened; none of them begins,
// commits or rolls back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bundle/project_bundle.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::bundle {

// Refuses a bundle that names another project, and a stale or ahead expected
// revision (absent: no check). An unchanged bundle writes nothing; one that
// differs only in navigation writes the navigation columns and keeps the
// revision; otherwise every table is rewritten under the revision plus one.
// Returns the project's revision after the save.
Result<std::int64_t> save(db::Connection& conn, const std::string& project_id, const ProjectBundle& bundle,
                          std::optional<std::int64_t> expected_revision);

// Stores the project's status line for the bundle as saved (the project
// registry's display cache).
using StatusLineStore = std::function<Result<void>(const ProjectBundle&)>;

// `save`, then the status line. Once the save has committed, a failure to
// store the status line is logged and the new revision is still answered:
// the caller's edit is saved and must not be reported as lost.
Result<std::int64_t> save_and_store_status(db::Connection& conn, const std::string& project_id,
                                           const ProjectBundle& bundle, std::optional<std::int64_t> expected_revision,
                                           const StatusLineStore& store_status);

// The scene approvals withdrawn from clips whose effective aspect (trimmed)
// or audio source differs between the stored and the incoming bundle; none
// when nothing changed.
std::optional<ProjectBundle> withdraw_approvals(const ProjectBundle& stored, const ProjectBundle& incoming);

Result<void> save_project_row(db::Connection& conn, const std::string& project_id, const ProjectBundle& bundle,
                              std::int64_t new_revision, std::int64_t now);

// The first column of every row of a one-parameter query, as text.
Result<std::vector<std::string>> existing_ids(db::Connection& conn, std::string_view query, const std::string& key);

Result<void> save_sheet(db::Connection& conn, const std::string& project_id, const ProjectBundle& bundle);
Result<void> save_concepts(db::Connection& conn, const std::string& project_id, const ProjectBundle& bundle,
                           std::int64_t now);
Result<void> save_clips(db::Connection& conn, const std::string& project_id, const ProjectBundle& bundle,
                        std::int64_t now);
Result<void> save_clip_state(db::Connection& conn, const std::string& clip_id, const ClipStateB& state,
                             std::int64_t now);
Result<void> save_scenes(db::Connection& conn, const std::string& clip_id, const ClipStateB& state, std::int64_t now);
// Imported narration check, sound row, subtitle track with cues, export row.
Result<void> save_sound_and_export(db::Connection& conn, const std::string& clip_id, const ClipStateB& state,
                                   std::int64_t now);
Result<void> save_cues(db::Connection& conn, const std::string& clip_id, const ClipStateB& state, std::int64_t now);

// Ordinals for a list whose rows may carry their own number: a number of at
// least 1 is kept unless already used (then the next unused one), rows
// without one fill in after the highest so far. An ordinal past the integer
// range is refused as invalid.
class OrdinalPicker {
 public:
  Result<std::int64_t> next(std::int64_t wanted, std::string_view what);

 private:
  std::unordered_set<std::int64_t> used_;
  std::int64_t next_free_ = 1;
};

}  // namespace tovra::bundle

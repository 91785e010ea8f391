// Row functions of the project database's `clips` rows and their render state:
// creating and listing clips, status marks written while a clip renders, and
// the delete paths that clear what would otherwise block a cascade.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "models/clip.hpp"

namespace tovra::db::project {

Result<std::vector<models::Clip>> list_clips(Connection& conn, const std::string& project_id);
// Reads the next ordinal and inserts the clip with its "render" state row in one
// BEGIN IMMEDIATE transaction (or inside the caller's open transaction), so two
// writers never pick the same ordinal.
Result<std::string> create_clip(Connection& conn, const std::string& project_id,
                                const std::optional<std::string>& concept_id, const std::string& name,
                                const std::string& hook);
Result<bool> clip_belongs_to(Connection& conn, const std::string& project_id, const std::string& clip_id);
Result<void> set_clip_status(Connection& conn, const std::string& clip_id, const std::string& status);

Result<void> mark_render_running(Connection& conn, const std::string& clip_id);
Result<void> mark_render_result(Connection& conn, const std::string& clip_id, const std::string& clip_status,
                                const std::string& render_status, const std::optional<std::string>& output_path,
                                const std::optional<std::string>& error_code,
                                const std::optional<std::string>& error_message);
Result<void> mark_side_job_result(Connection& conn, const std::string& clip_id, const std::string& job_kind,
                                  const std::string& status, const std::optional<std::string>& output_path,
                                  const std::optional<std::string>& error_code,
                                  const std::optional<std::string>& error_message);
// "draft" while a scene above ordinal 0 waits for approval, else "ready" (also when unreadable).
std::string status_after_cancel(Connection& conn, const std::string& clip_id);
Result<bool> storyboard_approved(Connection& conn, const std::string& clip_id);

// Motion publications point at their job without a delete action, so they would
// block the cascade from a clip or scene to its motion jobs: these remove them first.
Result<void> remove_motion_outbox_of_clip(Connection& conn, const std::string& clip_id);
// Deletes a clip and everything that cascades from it.
Result<void> delete_clip(Connection& conn, const std::string& clip_id);
// Deletes every storyboard scene of a clip, as a storyboard replacement does first.
Result<void> delete_clip_scenes(Connection& conn, const std::string& clip_id);

}  // namespace tovra::db::project

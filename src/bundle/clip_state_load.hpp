// Reading one clip's state (scenes, sound, subtitles, cues, export state and
// its own setup) from the project database, for the bundle load.
#pragma once

#include <string>

#include "bundle/clip_state.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::bundle {

// Six statements, read-only. A damaged stored JSON text reads as its empty
// fallback; so does a damaged imported narration, which is logged, so that
// one bad text never makes the project impossible to open or save.
Result<ClipStateB> load_clip_state(db::Connection& conn, const std::string& clip_id);

// The preview cache key of a scene, from its stored columns.
std::string preview_revision(std::int64_t updated_at_ms, const std::string& source_kind,
                             const std::optional<std::string>& footage_relpath,
                             const std::optional<std::int64_t>& footage_start_ms,
                             const std::optional<std::int64_t>& footage_duration_ms,
                             const std::string& motion_spec_json,
                             const std::optional<std::string>& editable_motion_json,
                             const std::optional<std::string>& framing_json);

// The compact text of the plain editable motion of a footage or mixed
// scene's span, or none (other kinds, a missing part, an end that overflows).
std::optional<std::string> default_editable_motion(const std::string& source_kind,
                                                   const std::optional<std::string>& footage_relpath,
                                                   const std::optional<std::int64_t>& footage_start_ms,
                                                   const std::optional<std::int64_t>& footage_duration_ms);

// The stored music level as the clip state shows it: not finite reads as
// -12, clamped to -30..-4, absent when within 1e-9 of -12.
std::optional<double> read_bgm_offset(double stored);

}  // namespace tovra::bundle

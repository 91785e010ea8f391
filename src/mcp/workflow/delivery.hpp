// What a run delivered: the clip fingerprint that tells whether an export is
// still current, and the files that count as delivered at finish.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mcp/workflow/records.hpp"

namespace tovra::mcp::workflow {

// The project's database, opened only when it exists (none is created).
Result<db::Connection> project_conn(const Host& host, const std::string& project_id);

// The fourteen export inputs of the clip named by `project_id` and `clip_id`.
Result<json::Value> clip_fingerprint(const Host& host, const json::Value& arguments);

// (project, clip), each the JSON text of its value.
using DeliveryKey = std::pair<std::string, std::string>;
DeliveryKey delivery_key(const json::Value& project, const json::Value& clip);

struct Delivered {
  std::set<DeliveryKey> clips;
  std::vector<std::string> files;
};

// The target clips with a current MP4 among the run's succeeded operations, and
// the delivered files. Files and jobs that are gone are skipped, never fatal.
Result<Delivered> delivered_mp4(const Host& host, const std::vector<json::Value>& operations,
                                const json::Value& finish_args, const std::string& project_id,
                                db::Connection& project, const std::vector<std::string>& targets);

// The newest existing SRT per (clip, variant) of the target clips, newest first.
std::vector<std::string> srt_deliverables(const std::vector<json::Value>& operations,
                                          const std::vector<std::string>& targets);

// Target clips that changed since their render or have no delivered MP4.
std::vector<std::string> clips_needing_mp4(const std::vector<std::string>& targets,
                                           const std::vector<std::string>& changed, const std::set<DeliveryKey>& delivered,
                                           const std::string& project_id);

// Whether a render job was followed by a later completed render of its clip.
Result<bool> superseded_master(const Locked& lock, const std::string& job_id);

}  // namespace tovra::mcp::workflow

namespace tovra::mcp::workflow {

// Adds `stale` and `stale_reason` to a succeeded render or export that no longer
// matches its clip; never fails.
void mark_stale_output(const Host& host, json::Value& record);

}  // namespace tovra::mcp::workflow

namespace tovra::mcp::workflow {

// A clip's scene-check lines sorted for the reply: generator notes ("GEN…"),
// dub warnings ("DUB_AMBIENT_MISSING…") and the other findings, each in order.
struct SceneChecks {
  std::vector<std::string> generator;
  std::vector<std::string> dub;
  std::vector<std::string> findings;
};
SceneChecks split_scene_checks(const std::vector<std::string>& lines);

// Adds the render's findings (length, dub sound, generator notes, scene checks,
// damaged sound) to a succeeded enqueue_render reply; never fails.
void mark_sound_damage(const Host& host, json::Value& record);

}  // namespace tovra::mcp::workflow

// The AI-job readers the front-end calls: one job, and a project's jobs.
#pragma once

#include <string>

#include "db/control_db.hpp"
#include "json/codec.hpp"

namespace tovra::ipc {
class Registry;
}

namespace tovra::ai_jobs {

struct JobArgs {
  std::string job_id;
  static const json::Schema<JobArgs>& json_schema();
};

struct ProjectArgs {
  std::string project_id;
  static const json::Schema<ProjectArgs>& json_schema();
};

// `ai_job` (`jobId`) and `ai_jobs` (`projectId`), both synchronous, read
// under the control database's lock.
void register_commands(ipc::Registry& registry, db::SharedControl control);

}  // namespace tovra::ai_jobs

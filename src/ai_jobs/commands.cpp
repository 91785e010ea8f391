#include "ai_jobs/commands.hpp"

#include "db/ai_jobs.hpp"
#include "ipc/registry.hpp"
#include "db/control_db.hpp"

namespace tovra::ai_jobs {

const json::Schema<JobArgs>& JobArgs::json_schema() {
  static const json::Schema<JobArgs> s("JobArgs", json::UnknownKeys::Skip,
                                       {json::field<&JobArgs::job_id>("jobId", json::Need::Required)});
  return s;
}

const json::Schema<ProjectArgs>& ProjectArgs::json_schema() {
  static const json::Schema<ProjectArgs> s("ProjectArgs", json::UnknownKeys::Skip,
                                           {json::field<&ProjectArgs::project_id>("projectId", json::Need::Required)});
  return s;
}

void register_commands(ipc::Registry& registry, db::SharedControl control) {
  registry.add<JobArgs>("ai_job", ipc::Lane::Sync,
                        [control](ipc::Context&, const JobArgs& args) -> Result<nlohmann::ordered_json> {
                          auto job = TRY(control->read([&](db::Connection& c) { return db::ai::get(c, args.job_id); }));
                          return job.to_json();
                        });
  registry.add<ProjectArgs>("ai_jobs", ipc::Lane::Sync,
                            [control](ipc::Context&, const ProjectArgs& args) -> Result<nlohmann::ordered_json> {
                              auto jobs = TRY(control->read(
                                  [&](db::Connection& c) { return db::ai::list_for_project(c, args.project_id); }));
                              nlohmann::ordered_json out = nlohmann::ordered_json::array();
                              for (const auto& job : jobs) out.push_back(job.to_json());
                              return out;
                            });
}

}  // namespace tovra::ai_jobs

// The project commands of the project list: create, open, list, load and save
// the bundle, rename, forget, delete and relink. The `_inner` forms take plain
// values, so the agent's tools call the same code as the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bundle/project_bundle.hpp"
#include "commands/open_project.hpp"
#include "models/clip.hpp"
#include "models/project.hpp"
#include "models/project_summary.hpp"

namespace tovra::commands {

struct CreateProject {
  std::string name;
  std::string brand;
  std::string footage_folder;
  std::string aspect;
  std::string audio_source;
};

// A project and its clips, as `open_project_cmd` answers.
struct ProjectView {
  models::Project project;
  std::vector<models::Clip> clips;
};

Result<models::ProjectSummary> create_project_inner(const Services& s, const CreateProject& request);
Result<ProjectView> open_project_cmd(const Services& s, const std::string& project_id);
Result<std::vector<models::ProjectSummary>> list_projects_inner(const Services& s);
Result<bundle::ProjectBundle> load_project_bundle_inner(const Services& s, const std::string& project_id);
// The project's revision after the save.
Result<std::int64_t> save_project_bundle_inner(const Services& s, const std::string& project_id,
                                               const bundle::ProjectBundle& bundle,
                                               std::optional<std::int64_t> base_revision);
Result<void> rename_project_inner(const Services& s, const std::string& project_id, const std::string& name);
Result<void> forget_project_inner(const Services& s, const std::string& project_id);
Result<void> delete_project_inner(const Services& s, const std::string& project_id);
Result<models::ProjectSummary> relink_project_inner(const Services& s, const std::string& project_id,
                                                    const std::string& footage_folder);

}  // namespace tovra::commands

#include "commands/commands.hpp"

#include "commands/projects.hpp"
#include "ipc/registry.hpp"
#include "json/value.hpp"

namespace tovra::commands {
namespace {

using ipc::Context;
using ipc::Lane;
using json::field;
using json::Need;
using json::UnknownKeys;

struct ProjectIdArgs {
  std::string project_id;
  static const json::Schema<ProjectIdArgs>& json_schema() {
    static const json::Schema<ProjectIdArgs> s("ProjectIdArgs", UnknownKeys::Skip,
                                               {field<&ProjectIdArgs::project_id>("projectId", Need::Required)});
    return s;
  }
};

struct NameArgs {
  std::string name, brand, footage_folder, aspect, audio_source;
  static const json::Schema<NameArgs>& json_schema() {
    static const json::Schema<NameArgs> s("CreateProjectArgs", UnknownKeys::Skip,
                                          {field<&NameArgs::name>("name", Need::Required),
                                           field<&NameArgs::brand>("brand", Need::Required),
                                           field<&NameArgs::footage_folder>("footageFolder", Need::Required),
                                           field<&NameArgs::aspect>("aspect", Need::Required),
                                           field<&NameArgs::audio_source>("audioSource", Need::Required)});
    return s;
  }
};

struct RenameArgs {
  std::string project_id, name;
  static const json::Schema<RenameArgs>& json_schema() {
    static const json::Schema<RenameArgs> s("RenameArgs", UnknownKeys::Skip,
                                            {field<&RenameArgs::project_id>("projectId", Need::Required),
                                             field<&RenameArgs::name>("name", Need::Required)});
    return s;
  }
};

struct RelinkArgs {
  std::string project_id, footage_folder;
  static const json::Schema<RelinkArgs>& json_schema() {
    static const json::Schema<RelinkArgs> s("RelinkArgs", UnknownKeys::Skip,
                                            {field<&RelinkArgs::project_id>("projectId", Need::Required),
                                             field<&RelinkArgs::footage_folder>("footageFolder", Need::Required)});
    return s;
  }
};

struct SaveBundleArgs {
  std::string project_id;
  bundle::ProjectBundle bundle;
  std::optional<std::int64_t> base_revision;
  static const json::Schema<SaveBundleArgs>& json_schema() {
    static const json::Schema<SaveBundleArgs> s("SaveBundleArgs", UnknownKeys::Skip,
                                                {field<&SaveBundleArgs::project_id>("projectId", Need::Required),
                                                 field<&SaveBundleArgs::bundle>("bundle", Need::Required),
                                                 field<&SaveBundleArgs::base_revision>("baseRevision")});
    return s;
  }
};

nlohmann::ordered_json summaries(const std::vector<models::ProjectSummary>& rows) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& row : rows) out.push_back(models::to_json(row));
  return out;
}

nlohmann::ordered_json view_json(const ProjectView& view) {
  nlohmann::ordered_json out;
  out["project"] = models::to_json(view.project);
  out["clips"] = nlohmann::ordered_json::array();
  for (const auto& clip : view.clips) out["clips"].push_back(models::to_json(clip));
  return out;
}

}  // namespace

void register_commands(ipc::Registry& r, Services s) {
  r.add<ipc::NoArgs>("list_projects", Lane::Sync, [s](Context&, const ipc::NoArgs&) -> Result<nlohmann::ordered_json> {
    return summaries(TRY(list_projects_inner(s)));
  });
  r.add<NameArgs>("create_project", Lane::Sync, [s](Context&, const NameArgs& a) -> Result<nlohmann::ordered_json> {
    return models::to_json(TRY(create_project_inner(
        s, {.name = a.name, .brand = a.brand, .footage_folder = a.footage_folder, .aspect = a.aspect,
            .audio_source = a.audio_source})));
  });
  r.add<ProjectIdArgs>("open_project_cmd", Lane::Sync,
                       [s](Context&, const ProjectIdArgs& a) -> Result<nlohmann::ordered_json> {
                         return view_json(TRY(open_project_cmd(s, a.project_id)));
                       });
  r.add<RenameArgs>("rename_project", Lane::Sync, [s](Context&, const RenameArgs& a) {
    return rename_project_inner(s, a.project_id, a.name);
  });
  r.add<RelinkArgs>("relink_project", Lane::Sync, [s](Context&, const RelinkArgs& a) -> Result<nlohmann::ordered_json> {
    return models::to_json(TRY(relink_project_inner(s, a.project_id, a.footage_folder)));
  });
  r.add<ProjectIdArgs>("forget_project", Lane::Sync,
                       [s](Context&, const ProjectIdArgs& a) { return forget_project_inner(s, a.project_id); });
  r.add<ProjectIdArgs>("delete_project", Lane::Sync,
                       [s](Context&, const ProjectIdArgs& a) { return delete_project_inner(s, a.project_id); });
  r.add<ProjectIdArgs>("load_project_bundle", Lane::Sync, [s](Context&, const ProjectIdArgs& a) {
    return load_project_bundle_inner(s, a.project_id);
  });
  r.add<SaveBundleArgs>("save_project_bundle", Lane::Sync,
                        [s](Context&, const SaveBundleArgs& a) -> Result<nlohmann::ordered_json> {
                          auto revision = TRY(save_project_bundle_inner(s, a.project_id, a.bundle, a.base_revision));
                          nlohmann::ordered_json out;
                          out["revision"] = revision;
                          return out;
                        });
}

}  // namespace tovra::commands

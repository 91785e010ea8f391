#include "commands/commands.hpp"

#include "commands/projects.hpp"
#include "commands/queue.hpp"
#include "commands/settings.hpp"
#include "mcp/navigation/ui_ready.hpp"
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

struct PathArgs {
  std::string path;
  static const json::Schema<PathArgs>& json_schema() {
    static const json::Schema<PathArgs> s("PathArgs", UnknownKeys::Skip,
                                          {field<&PathArgs::path>("path", Need::Required)});
    return s;
  }
};

struct FolderArgs {
  std::string folder;
  static const json::Schema<FolderArgs>& json_schema() {
    static const json::Schema<FolderArgs> s("FolderArgs", UnknownKeys::Skip,
                                            {field<&FolderArgs::folder>("folder", Need::Required)});
    return s;
  }
};

struct WizardArgs {
  std::string project_id, ui_phase;
  std::int64_t ui_setup_step = 0;
  std::optional<std::string> active_clip_id;
  static const json::Schema<WizardArgs>& json_schema() {
    static const json::Schema<WizardArgs> s("WizardArgs", UnknownKeys::Skip,
                                            {field<&WizardArgs::project_id>("projectId", Need::Required),
                                             field<&WizardArgs::ui_phase>("uiPhase", Need::Required),
                                             field<&WizardArgs::ui_setup_step>("uiSetupStep", Need::Required),
                                             field<&WizardArgs::active_clip_id>("activeClipId")});
    return s;
  }
};

// The brand look as the page sends it: five texts, any of them left out.
struct BrandLookArg {
  std::string accent, bg, text, font, font_file;
  bool operator==(const BrandLookArg&) const = default;
  static const json::Schema<BrandLookArg>& json_schema() {
    static const json::Schema<BrandLookArg> s(
        "BrandLook", UnknownKeys::Skip,
        {field<&BrandLookArg::accent>("accent"), field<&BrandLookArg::bg>("bg"), field<&BrandLookArg::text>("text"),
         field<&BrandLookArg::font>("font"), field<&BrandLookArg::font_file>("fontFile")});
    return s;
  }
};

struct BrandLookArgs {
  std::string project_id;
  BrandLookArg look;
  static const json::Schema<BrandLookArgs>& json_schema() {
    static const json::Schema<BrandLookArgs> s("BrandLookArgs", UnknownKeys::Skip,
                                               {field<&BrandLookArgs::project_id>("projectId", Need::Required),
                                                field<&BrandLookArgs::look>("look", Need::Required)});
    return s;
  }
};

struct BrandVoiceArgs {
  std::string project_id;
  db::project::BrandVoice voice;
  static const json::Schema<BrandVoiceArgs>& json_schema() {
    static const json::Schema<BrandVoiceArgs> s("BrandVoiceArgs", UnknownKeys::Skip,
                                                {field<&BrandVoiceArgs::project_id>("projectId", Need::Required),
                                                 field<&BrandVoiceArgs::voice>("voice", Need::Required)});
    return s;
  }
};

struct ValueArgs {
  std::int64_t value = 0;
  static const json::Schema<ValueArgs>& json_schema() {
    static const json::Schema<ValueArgs> s("ValueArgs", UnknownKeys::Skip,
                                           {field<&ValueArgs::value>("value", Need::Required)});
    return s;
  }
};

nlohmann::ordered_json folder_json(const DroppedFolder& f) {
  nlohmann::ordered_json out;
  out["isFolder"] = f.is_folder;
  out["path"] = f.path;
  out["name"] = f.name;
  out["projectId"] = f.project_id ? nlohmann::ordered_json(*f.project_id) : nlohmann::ordered_json(nullptr);
  out["projectName"] = f.project_name ? nlohmann::ordered_json(*f.project_name) : nlohmann::ordered_json(nullptr);
  return out;
}

nlohmann::ordered_json estimate_json(const ScanEstimate& e) {
  auto files = [](const std::vector<VideoFileSummary>& list) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& f : list) {
      nlohmann::ordered_json one;
      one["path"] = f.path;
      one["sizeBytes"] = f.size_bytes;
      out.push_back(std::move(one));
    }
    return out;
  };
  nlohmann::ordered_json out;
  out["files"] = e.files;
  out["videos"] = e.videos;
  out["images"] = e.images;
  out["audios"] = e.audios;
  out["sizeBytes"] = e.size_bytes;
  out["videoSizeBytes"] = e.video_size_bytes;
  out["videoFiles"] = files(e.video_files);
  out["audioFiles"] = files(e.audio_files);
  return out;
}

struct ClipArgs {
  std::string project_id, clip_id;
  static const json::Schema<ClipArgs>& json_schema() {
    static const json::Schema<ClipArgs> s("ClipArgs", UnknownKeys::Skip,
                                          {field<&ClipArgs::project_id>("projectId", Need::Required),
                                           field<&ClipArgs::clip_id>("clipId", Need::Required)});
    return s;
  }
};

struct CreateClipArgs {
  std::string project_id, name, hook;
  static const json::Schema<CreateClipArgs>& json_schema() {
    static const json::Schema<CreateClipArgs> s("CreateClipArgs", UnknownKeys::Skip,
                                                {field<&CreateClipArgs::project_id>("projectId", Need::Required),
                                                 field<&CreateClipArgs::name>("name", Need::Required),
                                                 field<&CreateClipArgs::hook>("hook", Need::Required)});
    return s;
  }
};

struct CutSpecArgs {
  std::string project_id, clip_id, spec_path;
  static const json::Schema<CutSpecArgs>& json_schema() {
    static const json::Schema<CutSpecArgs> s("CutSpecArgs", UnknownKeys::Skip,
                                             {field<&CutSpecArgs::project_id>("projectId", Need::Required),
                                              field<&CutSpecArgs::clip_id>("clipId", Need::Required),
                                              field<&CutSpecArgs::spec_path>("specPath", Need::Required)});
    return s;
  }
};

struct OpenVideoArgs {
  std::string project_id, path;
  bool reveal = false;
  static const json::Schema<OpenVideoArgs>& json_schema() {
    static const json::Schema<OpenVideoArgs> s("OpenVideoArgs", UnknownKeys::Skip,
                                               {field<&OpenVideoArgs::project_id>("projectId", Need::Required),
                                                field<&OpenVideoArgs::path>("path", Need::Required),
                                                field<&OpenVideoArgs::reveal>("reveal", Need::Required)});
    return s;
  }
};

struct JobArgs {
  std::string job_id;
  static const json::Schema<JobArgs>& json_schema() {
    static const json::Schema<JobArgs> s("JobArgs", UnknownKeys::Skip,
                                         {field<&JobArgs::job_id>("jobId", Need::Required)});
    return s;
  }
};

struct JobLogArgs {
  std::string job_id;
  std::optional<std::uint64_t> max_lines;
  static const json::Schema<JobLogArgs>& json_schema() {
    static const json::Schema<JobLogArgs> s("JobLogArgs", UnknownKeys::Skip,
                                            {field<&JobLogArgs::job_id>("jobId", Need::Required),
                                             field<&JobLogArgs::max_lines>("maxLines")});
    return s;
  }
};

nlohmann::ordered_json jobs_json(const std::vector<models::QueueJob>& jobs) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& job : jobs) out.push_back(models::to_json(job));
  return out;
}

nlohmann::ordered_json cancel_json(const CancelReply& reply) {
  nlohmann::ordered_json out;
  out["outcome"] = reply.outcome;
  out["jobId"] = reply.job_id ? nlohmann::ordered_json(*reply.job_id) : nlohmann::ordered_json(nullptr);
  return out;
}

void register_queue_commands(ipc::Registry& r, const Services& s) {
  r.add<ClipArgs>("enqueue_render", Lane::Sync, [s](Context&, const ClipArgs& a) -> Result<nlohmann::ordered_json> {
    return TRY(enqueue_render(s, a.project_id, a.clip_id));
  });
  r.add<ipc::NoArgs>("list_queue", Lane::Sync, [s](Context&, const ipc::NoArgs&) -> Result<nlohmann::ordered_json> {
    return jobs_json(TRY(list_queue(s)));
  });
  r.add<ProjectIdArgs>("list_project_queue", Lane::Sync,
                       [s](Context&, const ProjectIdArgs& a) -> Result<nlohmann::ordered_json> {
                         return jobs_json(TRY(list_project_queue(s, a.project_id)));
                       });
  r.add<ClipArgs>("cancel_render", Lane::Sync, [s](Context&, const ClipArgs& a) -> Result<nlohmann::ordered_json> {
    return cancel_json(TRY(cancel_render(s, a.project_id, a.clip_id)));
  });
  r.add<ClipArgs>("retry_render", Lane::Sync, [s](Context&, const ClipArgs& a) -> Result<nlohmann::ordered_json> {
    return TRY(retry_render(s, a.project_id, a.clip_id));
  });
  r.add<CreateClipArgs>("create_clip", Lane::Sync,
                        [s](Context&, const CreateClipArgs& a) -> Result<nlohmann::ordered_json> {
                          return models::to_json(TRY(create_clip(s, a.project_id, a.name, a.hook)));
                        });
  r.add<CutSpecArgs>("import_cut_spec", Lane::Sync, [s](Context&, const CutSpecArgs& a) {
    return import_cut_spec(s, a.project_id, a.clip_id, a.spec_path);
  });
  r.add<OpenVideoArgs>("open_finished_video", Lane::Sync, [s](Context&, const OpenVideoArgs& a) {
    return open_finished_video(s, a.project_id, a.path, a.reveal);
  });
  r.add<JobArgs>("ai_cancel_job", Lane::Sync, [s](Context&, const JobArgs& a) -> Result<nlohmann::ordered_json> {
    return TRY(ai_cancel_job(s, a.job_id));
  });
  r.add<JobLogArgs>("ai_job_log", Lane::Sync, [s](Context&, const JobLogArgs& a) -> Result<nlohmann::ordered_json> {
    return TRY(ai_job_log(s, a.job_id, a.max_lines));
  });
  r.add<ipc::NoArgs>("desktop_connections", Lane::Sync,
                     [s](Context&, const ipc::NoArgs&) -> Result<nlohmann::ordered_json> {
                       nlohmann::ordered_json out = nlohmann::ordered_json::array();
                       for (const auto& c : TRY(desktop_connections(s))) out.push_back(c.to_json());
                       return out;
                     });
}

}  // namespace

void register_settings_commands(ipc::Registry& r, const Services& s) {
  r.add<PathArgs>("inspect_folder", Lane::Sync, [s](Context&, const PathArgs& a) -> Result<nlohmann::ordered_json> {
    return folder_json(TRY(inspect_folder_inner(s, a.path)));
  });
  r.add<FolderArgs>("scan_estimate", Lane::Sync, [](Context&, const FolderArgs& a) -> Result<nlohmann::ordered_json> {
    return estimate_json(TRY(scan_estimate(a.folder)));
  });
  r.add<WizardArgs>("save_wizard_position", Lane::Sync, [s](Context&, const WizardArgs& a) {
    return save_wizard_position(s, a.project_id, a.ui_phase, a.ui_setup_step, a.active_clip_id);
  });
  r.add<ProjectIdArgs>("project_save_version", Lane::Sync,
                       [s](Context&, const ProjectIdArgs& a) -> Result<nlohmann::ordered_json> {
                         auto v = TRY(project_save_version(s, a.project_id));
                         nlohmann::ordered_json out;
                         out["revision"] = v.revision;
                         out["updatedAt"] = v.updated_at;
                         return out;
                       });
  r.add<ProjectIdArgs>("project_brand_look", Lane::Sync,
                       [s](Context&, const ProjectIdArgs& a) -> Result<nlohmann::ordered_json> {
                         return models::to_json(TRY(project_brand_look(s, a.project_id)));
                       });
  r.add<BrandLookArgs>("set_project_brand_look", Lane::Sync, [s](Context&, const BrandLookArgs& a) {
    return set_project_brand_look(s, a.project_id,
                                  {a.look.accent, a.look.bg, a.look.text, a.look.font, a.look.font_file});
  });
  r.add<ProjectIdArgs>("project_brand_voice", Lane::Sync,
                       [s](Context&, const ProjectIdArgs& a) -> Result<nlohmann::ordered_json> {
                         return db::project::to_json(TRY(project_brand_voice(s, a.project_id)));
                       });
  r.add<BrandVoiceArgs>("set_project_brand_voice", Lane::Sync, [s](Context&, const BrandVoiceArgs& a) {
    return set_project_brand_voice(s, a.project_id, a.voice);
  });
  r.add<ipc::NoArgs>("get_settings", Lane::Sync, [s](Context&, const ipc::NoArgs&) -> Result<nlohmann::ordered_json> {
    return models::to_json(TRY(settings_with_tts(s)));
  });
  r.add<ValueArgs>("set_render_concurrency", Lane::Sync,
                   [s](Context&, const ValueArgs& a) -> Result<nlohmann::ordered_json> {
                     return models::to_json(TRY(set_render_concurrency(s, a.value)));
                   });
  r.add<ValueArgs>("set_motion_concurrency", Lane::Sync,
                   [s](Context&, const ValueArgs& a) -> Result<nlohmann::ordered_json> {
                     return models::to_json(TRY(set_motion_concurrency(s, a.value)));
                   });
  // The page's navigation listener stands; nothing else is asked of it.
  r.add<ipc::NoArgs>("ui_ready", Lane::Sync, [](Context&, const ipc::NoArgs&) -> Result<void> {
    mcp::navigation::mark_ui_ready();
    return {};
  });
}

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
  register_settings_commands(r, s);
  register_queue_commands(r, s);
}

}  // namespace tovra::commands

// The folder inspection, the scan estimate and the settings commands of one
// project (save version, wizard position, brand look and voice) and of the
// application (render and motion concurrency).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/open_project.hpp"
#include "db/brand.hpp"
#include "models/app_settings.hpp"
#include "models/brand_look.hpp"

namespace tovra::commands {

struct DroppedFolder {
  bool is_folder = false;
  std::string path;
  std::string name;
  std::optional<std::string> project_id;
  std::optional<std::string> project_name;
};

struct VideoFileSummary {
  std::string path;
  std::int64_t size_bytes = 0;
};

struct ScanEstimate {
  std::int64_t files = 0, videos = 0, images = 0, audios = 0, size_bytes = 0, video_size_bytes = 0;
  std::vector<VideoFileSummary> video_files;
  std::vector<VideoFileSummary> audio_files;
};

struct SaveVersion {
  std::int64_t revision = 0;
  std::int64_t updated_at = 0;
};

// Registers a project found in the folder (its own id and name); touches
// neither the open project nor any gate.
Result<DroppedFolder> inspect_folder_inner(const Services& s, const std::string& path);
Result<ScanEstimate> scan_estimate(const std::string& folder);

Result<SaveVersion> project_save_version(const Services& s, const std::string& project_id);
Result<void> save_wizard_position(const Services& s, const std::string& project_id, const std::string& ui_phase,
                                  std::int64_t ui_setup_step, const std::optional<std::string>& active_clip_id);
Result<models::BrandLook> project_brand_look(const Services& s, const std::string& project_id);
Result<void> set_project_brand_look(const Services& s, const std::string& project_id, const models::BrandLook& look);
Result<db::project::BrandVoice> project_brand_voice(const Services& s, const std::string& project_id);
Result<void> set_project_brand_voice(const Services& s, const std::string& project_id,
                                     const db::project::BrandVoice& voice);

// The settings row; the speech provider fields stay empty until the speech
// configuration lands.
Result<models::AppSettings> settings_with_tts(const Services& s);
// Clamped to 1..4 and 1..5; never refused.
Result<models::AppSettings> set_render_concurrency(const Services& s, std::int64_t value);
Result<models::AppSettings> set_motion_concurrency(const Services& s, std::int64_t value);

}  // namespace tovra::commands

#include "commands/tidy.hpp"

#include <algorithm>

#include "db/sqlite.hpp"
#include "log.hpp"
#include "render/export/paths.hpp"
#include "render/ffmpeg/motion_dir.hpp"
#include "text/utf8.hpp"

namespace tovra::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "tovra::commands";

// Whole components: "Tovra2" is not inside "Tovra".
bool inside(const fs::path& folder, const fs::path& p) {
  auto f = folder.begin();
  auto q = p.begin();
  for (; f != folder.end(); ++f, ++q) {
    if (f->empty()) continue;
    if (q == p.end() || *f != *q) return false;
  }
  return true;
}

// Moves `from` to `to` when `to` is free, else removes `from`.
std::error_code move_or_drop(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(to, ec)) {
    fs::remove_all(from, ec);
    return ec;
  }
  fs::create_directories(to.parent_path(), ec);
  if (ec) return ec;
  fs::rename(from, to, ec);
  return ec;
}

void tidy_folder(const fs::path& footage, const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;  // a folder that cannot be listed is left as it is
  std::vector<fs::path> files;
  for (const auto& entry : it) {
    std::error_code type_ec;
    if (entry.is_regular_file(type_ec)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const std::string name = text::to_valid_utf8(file.filename().string());
    fs::path target;
    if (name.ends_with("-sub.ass")) {
      target = render::exports::burn_ass_path(footage, file);
    } else if (name.ends_with(".srt")) {
      auto video = file;
      video.replace_extension("mp4");
      std::error_code video_ec;
      if (!fs::is_regular_file(video, video_ec)) continue;
      target = render::exports::srt_path(video);
    } else {
      continue;
    }
    if (auto moved = move_or_drop(file, target))
      log::warn(kLogTarget, "old caption file " + file.string() + " not tidied (" + moved.message() + ")");
    else
      log::info(kLogTarget, "tidied old caption file " + file.string() + " -> " + target.string());
  }
  const fs::path motion = folder / "motion";
  if (fs::is_directory(motion, ec)) {
    const fs::path target = render::ffmpeg::motion_dir(folder / "x.mp4");
    if (auto moved = move_or_drop(motion, target))
      log::warn(kLogTarget, "old motion cards " + motion.string() + " not tidied (" + moved.message() + ")");
    else
      log::info(kLogTarget, "tidied old motion cards " + motion.string() + " -> " + target.string());
  }
}

}  // namespace

void tidy_burn_captions_in(const fs::path& footage_folder, const std::vector<std::string>& outputs) {
  const fs::path footage = footage_folder.lexically_normal();
  const fs::path tovra = footage / "Tovra";
  const fs::path work = tovra / "work";
  std::vector<fs::path> folders;
  for (const auto& output : outputs) {
    const fs::path p(output);
    const fs::path resolved = (p.is_absolute() ? p : footage / p).lexically_normal();
    const fs::path folder = resolved.parent_path();
    if (inside(tovra, folder) && !inside(work, folder) && folder != tovra) folders.push_back(folder);
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const auto& folder : folders) tidy_folder(footage, folder);
}

Result<void> tidy_burn_captions(const Services& s, const std::string& project_id) {
  auto footage = TRY(with_project(s, project_id, [&](db::Connection& c) {
    return c.query_row(
        "SELECT footage_folder FROM projects WHERE id = ?1", [](db::Statement& q) { return q.text(0); }, project_id);
  }));
  auto outputs = TRY(s.control->read([&](db::Connection& c) {
    return c.query_all(
        "SELECT DISTINCT output_relpath FROM render_queue WHERE project_id=?1 AND job_kind='export' AND variant=?2 "
        "AND output_relpath IS NOT NULL",
        [](db::Statement& q) { return q.text(0); }, project_id, "burn");
  }));
  tidy_burn_captions_in(footage, outputs);
  return {};
}

}  // namespace tovra::commands

#include "bundle/footage_plan.hpp"

#include <algorithm>
#include <system_error>

#include "models/scene_source.hpp"
#include "models/sheet_source.hpp"
#include "path/contain.hpp"
#include "text/utf8.hpp"

namespace tovra::bundle::footage_plan {

namespace fs = std::filesystem;

namespace {

// Relative, no root, and every component a plain name.
bool plain_relative(const fs::path& p) {
  if (p.empty() || p.has_root_path()) return false;
  for (const auto& part : p) {
    const auto s = part.native();
    if (s.empty() || s == "." || s == "..") return false;
  }
  return true;
}

bool first_is_app_folder(const fs::path& p) { return !p.empty() && p.begin()->native() == "Tovra"; }

// The canonical file lies inside the canonical root and is a regular file.
bool regular_inside(const fs::path& root, const fs::path& file, bool non_empty) {
  auto croot = path::canonicalize(root);
  if (!croot) return false;
  auto cfile = path::canonicalize(file);
  if (!cfile) return false;
  if (!path::is_within(*cfile, *croot)) return false;
  std::error_code ec;
  if (!fs::is_regular_file(*cfile, ec)) return false;
  if (non_empty) {
    auto size = fs::file_size(*cfile, ec);
    if (ec || size == 0) return false;
  }
  return true;
}

std::string_view base_name(std::string_view path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

void add_once(std::vector<std::string>& list, const std::string& path) {
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
}

}  // namespace

std::vector<SheetFile> sheet_files(const std::vector<SheetItemB>& items, const json::Map<bool>& excluded) {
  std::vector<SheetFile> out;
  for (const auto& item : items) {
    if (models::sheet_source(item.source_kind) != models::SheetSource::Footage || item.kind != "video" ||
        !item.relative_path)
      continue;
    auto it = excluded.find(item.id);
    out.push_back(SheetFile{*item.relative_path, it != excluded.end() && it->second});
  }
  return out;
}

std::optional<SheetFile> resolve(std::string_view name, const std::vector<SheetFile>& files) {
  std::string_view rest = text::trim(name);
  while (rest.starts_with("./")) rest.remove_prefix(2);
  if (rest.empty()) return std::nullopt;
  for (const auto& f : files) {
    if (f.path == rest) return f;
  }
  if (rest.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  const SheetFile* found = nullptr;
  for (const auto& f : files) {
    if (base_name(f.path) != rest) continue;
    if (found) return std::nullopt;  // several files share the name: ambiguous
    found = &f;
  }
  return found ? std::optional<SheetFile>(*found) : std::nullopt;
}

bool available(const fs::path& footage_folder, const SheetFile& file) {
  if (file.excluded) return false;
  fs::path rel(file.path);
  if (!plain_relative(rel) || first_is_app_folder(rel)) return false;
  return regular_inside(footage_folder, footage_folder / rel, true);
}

bool in_folder(const fs::path& footage_folder, std::string_view text) {
  if (text.empty()) return false;
  fs::path rel{std::string(text)};
  if (!plain_relative(rel) || first_is_app_folder(rel)) return false;
  std::error_code ec;
  return fs::is_regular_file(footage_folder / rel, ec);
}

bool ai_made(const fs::path& footage_folder, std::string_view text) {
  std::string name(text::trim(text));
  if (name.empty()) return false;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (!name.starts_with("Tovra/work/") && !name.starts_with("Tovra/ai-media/")) return false;
  fs::path rel(name);
  if (!plain_relative(rel)) return false;
  return regular_inside(footage_folder / "Tovra", footage_folder / rel, false);
}

Recount recount(const std::vector<ConceptSceneB>& plan, const fs::path& footage_folder,
                const std::vector<SheetFile>& files) {
  Recount out;
  out.total = static_cast<std::int64_t>(plan.size());
  for (const auto& scene : plan) {
    std::optional<SheetFile> match;
    if (scene.footage_file) {
      match = resolve(*scene.footage_file, files);
      // A file the agents made is planned but is not the user's footage.
      if (!match && ai_made(footage_folder, *scene.footage_file)) continue;
    }
    if (!models::shows_footage(scene.src)) continue;
    if (match && available(footage_folder, *match)) {
      ++out.used;
      add_once(out.footage, match->path);
    } else {
      ++out.missing;
    }
  }
  return out;
}

StoryboardCount from_storyboard(const std::vector<SceneB>& scenes, const fs::path& footage_folder,
                                const std::vector<SheetFile>& files) {
  StoryboardCount out;
  out.total = static_cast<std::int64_t>(scenes.size());
  for (const auto& scene : scenes) {
    if (!models::shows_footage(scene.src) || !scene.footage_file) continue;
    auto match = resolve(*scene.footage_file, files);
    if (match && available(footage_folder, *match)) {
      ++out.used;
      add_once(out.footage, match->path);
    }
  }
  return out;
}

}  // namespace tovra::bundle::footage_plan

// Checking and building the scene plan an agent pushes with a concept.
#include <algorithm>

#include "concept_plan/concept_plan.hpp"
#include "models/scene_source.hpp"
#include "text/utf8.hpp"

namespace tovra::concept_plan {

namespace {

constexpr std::size_t kMaxScenes = 20;
constexpr std::size_t kMaxWhatChars = 200;

std::string type_name(const json::Value& v) {
  switch (v.type()) {
    case json::Value::value_t::null: return "null";
    case json::Value::value_t::boolean: return "boolean";
    case json::Value::value_t::string: return "string";
    case json::Value::value_t::array: return "array";
    case json::Value::value_t::object: return "object";
    default: return "number";
  }
}

// The trimmed text under `key`; "" when absent or not a text.
std::string trimmed(const json::Value& scene, const char* key) {
  auto it = scene.find(key);
  if (it == scene.end() || !it->is_string()) return "";
  return std::string(text::trim(it->get_ref<const std::string&>()));
}

std::string scene_file(const json::Value& scene) {
  std::string file = trimmed(scene, "footage_file");
  return file.empty() ? text(scene) : file;
}

// White space runs become one space; at most 200 characters, never cutting one.
std::string clean_what(const json::Value& scene) {
  std::string raw = trimmed(scene, "what");
  std::string out;
  bool in_space = false;
  std::size_t i = 0;
  while (i < raw.size()) {
    // Measure one UTF-8 character and ask whether it is white space.
    std::size_t len = 1;
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    len = std::min(len, raw.size() - i);
    std::string_view ch(raw.data() + i, len);
    if (text::is_blank(ch)) {
      in_space = true;
    } else {
      if (in_space && !out.empty()) out += ' ';
      in_space = false;
      out.append(ch);
    }
    i += len;
  }
  std::size_t chars = 0, cut = 0;
  while (cut < out.size() && chars < kMaxWhatChars) {
    unsigned char c = static_cast<unsigned char>(out[cut]);
    std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    cut = std::min(out.size(), cut + len);
    ++chars;
  }
  out.resize(cut);
  return out;
}

json::Value note(std::uint64_t no, std::string text) {
  json::Value v = json::Value::object();
  v["no"] = no;
  v["note"] = std::move(text);
  return v;
}

bool on_sheet_exactly(const std::vector<SheetFile>& files, const std::string& path) {
  return std::any_of(files.begin(), files.end(), [&](const SheetFile& f) { return f.path == path; });
}

}  // namespace

std::string text(const json::Value& scene) {
  if (!scene.is_object()) return "";
  return trimmed(scene, "file");
}

std::vector<std::string> problems(const std::optional<json::Value>& scenes, const std::filesystem::path& footage_folder,
                                  const std::vector<SheetFile>& files) {
  std::vector<std::string> out;
  if (!scenes || scenes->is_null()) return out;
  if (!scenes->is_array()) {
    out.push_back("scenes must be an array of up to 20 scene objects (or left out); received " + type_name(*scenes));
    return out;
  }
  if (scenes->size() > kMaxScenes) {
    out.push_back("scenes must contain at most 20 scene objects (or none); received an array of " +
                  std::to_string(scenes->size()));
    return out;
  }
  std::size_t n = 0;
  for (const auto& scene : *scenes) {
    const std::string at = "scene " + std::to_string(++n) + ": ";
    if (!scene.is_object()) {
      out.push_back(at + R"(must be an object like {"what":"...","source_kind":"motion"}; received )" +
                    type_name(scene));
      continue;
    }
    bool typed = false;
    for (const char* key : {"what", "source_kind", "footage_file"}) {
      auto it = scene.find(key);
      if (it != scene.end() && !it->is_null() && !it->is_string()) {
        out.push_back(at + key + " must be a string; received " + type_name(*it));
        typed = true;
      }
    }
    if (typed) continue;
    if (trimmed(scene, "what").empty()) {
      out.push_back(at + "needs a nonempty what (what is on screen; sketch/visual/on_screen are accepted as the same "
                         "field)");
    }
    const std::string kind = trimmed(scene, "source_kind");
    const std::string file = trimmed(scene, "footage_file");
    if (models::is_motion(kind)) continue;
    if (models::shows_footage(kind)) {
      auto match = resolve(file, files);
      if ((match && available(footage_folder, *match)) || ai_made(footage_folder, file) ||
          (file.empty() && text(scene).empty())) {
        continue;
      }
      if (!file.empty() && in_folder(footage_folder, file) && !on_sheet_exactly(files, file)) {
        out.push_back(at + "footage_file " + tovra::quoted(file) +
                      " is in the footage folder but not on this project's contact sheet yet: push_contact_sheet "
                      "first (list the footage this project uses), then push the concepts again");
        continue;
      }
    }
    out.push_back(at + "source_kind " + tovra::quoted(kind) + " with footage_file " + tovra::quoted(file) +
                  ": use footage or mixed with an existing included contact-sheet video path or a file you made in "
                  "Tovra/work/<run_id>/, or motion with no footage_file; do not invent a source");
  }
  return out;
}

PlanOutcome from_json(const std::optional<json::Value>& scenes, const std::filesystem::path& footage_folder,
                      const std::vector<SheetFile>& files) {
  PlanOutcome out;
  if (!scenes || !scenes->is_array() || scenes->empty()) {
    out.notes.push_back(note(0, "no scene plan: the concept is kept without one (select_concepts still makes its "
                                "clip); the clip's storyboard becomes its plan"));
    return out;
  }
  std::uint64_t n = 0;
  for (const auto& scene : *scenes) {
    ++n;
    const json::Value empty = json::Value::object();
    const json::Value& s = scene.is_object() ? scene : empty;
    bundle::ConceptSceneB planned;
    planned.no = static_cast<std::int64_t>(n);
    planned.what = clean_what(s);
    std::string kind = trimmed(s, "source_kind");
    if (kind.empty()) {
      kind = "motion";
    } else if (!models::scene_source(kind)) {
      out.notes.push_back(note(n, "source_kind '" + kind + "' is not a thing; counted as motion"));
      kind = "motion";
    }
    const std::string file = scene_file(s);
    if (models::is_motion(kind)) {
      if (!file.empty()) {
        out.notes.push_back(note(n, "motion scene: footage_file '" + file +
                                        "' ignored (a motion scene draws its own picture; use mixed for footage "
                                        "underneath)"));
      }
    } else {
      auto match = resolve(file, files);
      if (!match && ai_made(footage_folder, file)) {
        out.notes.push_back(note(n, "'" + file + "' is your own video: planned, not counted as the user's footage"));
        std::string path = file;
        std::replace(path.begin(), path.end(), '\\', '/');
        planned.footage_file = std::move(path);
      } else if (match && match->excluded) {
        out.notes.push_back(note(n, "'" + match->path + "' was thrown out by the user; counted as motion"));
        kind = "motion";
      } else if (match && available(footage_folder, *match)) {
        planned.footage_file = match->path;
        if (std::find(out.footage.begin(), out.footage.end(), match->path) == out.footage.end())
          out.footage.push_back(match->path);
        ++out.footage_scenes;
      } else if (match) {
        out.notes.push_back(note(n, "'" + match->path + "' is not in the footage folder any more; counted as motion"));
        kind = "motion";
      } else if (!file.empty()) {
        out.notes.push_back(note(n, "'" + file + "' is not on the contact sheet; counted as motion"));
        kind = "motion";
      } else {
        out.notes.push_back(note(n, "footage scene without footage_file: kept as a plan note (counted as motion until "
                                    "the storyboard names its footage)"));
        kind = "motion";
      }
    }
    planned.src = kind;
    ++out.scene_count;
    out.scenes.push_back(std::move(planned));
  }
  return out;
}

Result<PlanOutcome> validated(const std::optional<json::Value>& scenes, const std::filesystem::path& footage_folder,
                              const std::vector<SheetFile>& files) {
  auto found = problems(scenes, footage_folder, files);
  if (!found.empty()) {
    std::string list;
    for (const auto& p : found) list += (list.empty() ? "" : "\n- ") + p;
    return fail(AppError::invalid(std::to_string(found.size()) + " problem" + (found.size() == 1 ? "" : "s") +
                                  " in the scene plan; nothing was saved. Fix all of them and push again:\n- " + list));
  }
  return from_json(scenes, footage_folder, files);
}

}  // namespace tovra::concept_plan

#include "video_runtime/runtime.hpp"

#include <sys/stat.h>

#include <fstream>

#include "binaries/binaries.hpp"
#include "durable_file.hpp"
#include "json/source.hpp"
#include "profile/folders.hpp"
#include "text/utf8.hpp"

namespace tovra::video_runtime {
namespace {

constexpr const char* kMissingReason = "Bundled video runtime missing; rebuild or reinstall Tovra";
constexpr const char* kFontNote =
    "HyperFrames warns when a requested family cannot be mapped to a bundled face or captured local font; include a "
    "licensed font face to make typography portable.";
constexpr const char* kUsageNote =
    "Local execution: invoke node with argvPrefix followed by render <composition-folder> --output <output.mp4>. Pass "
    "every value as a separate argv item; paths may contain spaces. Copy the returned gsap file beside composition "
    "HTML and load ./gsap.min.js, never a CDN. For 3D, copy the returned three file (three.module.min.js) and "
    "three.core.min.js from the same folder beside it and import * as THREE from './three.module.min.js', never a CDN "
    "(a custom motion_spec composition naming THREE gets it loaded by Tovra: THREE and window.THREE are set before its "
    "animation). Font resolution is offline: Tovra disables HyperFrames Google Fonts fetches, ships Sarabun bold for "
    "Thai/Latin text, and surfaces unresolved font warnings; other local-only fonts are machine-dependent. The "
    "launcher uses bundled Chromium. No npm/npx/Chrome installation needed. Keep source compositions and outputs in "
    "your work folder (Tovra/work/<run_id>/ for Tovra's own AI via run_command; your own workspace for external "
    "clients), never among the user's footage. This tool itself executes nothing. Look at what you made with "
    "get_render_frames path; bring a scene video back as a storyboard footage_file, a finished film with "
    "import_external_clip.";
constexpr const char* kGsapNote =
    "gsap.min.js is in your work folder (copied there by Tovra; the bundled original is in Tovra's protected data "
    "folder): copy it beside your composition HTML and load ./gsap.min.js";
constexpr const char* kThreeNote =
    "three.module.min.js and three.core.min.js are in your work folder (copied by Tovra): copy both beside your "
    "composition HTML and import * as THREE from './three.module.min.js'";

bool is_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return s;
}

std::string text_of(const fs::path& p) { return text::to_valid_utf8(p.string()); }

nlohmann::json value_or_null(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nlohmann::json(nullptr) : *it;
}

// The Three.js folder inside the per-user cache, beside the extract cache.
std::optional<fs::path> three_cache_folder(const std::optional<fs::path>& cache) {
  std::optional<fs::path> parent;
  if (cache && cache->has_parent_path()) parent = cache->parent_path();
  if (!parent) parent = user_cache_dir();
  if (!parent) return std::nullopt;
  return *parent / (std::string("tovra-three-") + kThreeVersion);
}

}  // namespace

fs::path node_path_at(const fs::path& runtime_root) { return runtime_root / "bin" / "node"; }

Engine engine_at(const fs::path& runtime_root) {
  return Engine{text_of(runtime_root / "bin" / "node"), {text_of(runtime_root / "launcher.mjs")}};
}

nlohmann::json status_at(const fs::path& folder, const std::optional<fs::path>& node_root) {
  // Only an unreadable file or invalid JSON is "missing"; a manifest that is
  // valid JSON but not an object has none of the keys, and the full status
  // lists them all as missing.
  auto manifest_text = read_all(folder / "manifest.json");
  if (!manifest_text) return nlohmann::json{{"ready", false}, {"reason", kMissingReason}};
  auto parsed = json::parse(*manifest_text);
  if (!parsed) return nlohmann::json{{"ready", false}, {"reason", kMissingReason}};
  const nlohmann::json manifest = parsed->is_object() ? std::move(*parsed) : nlohmann::json::object();
  nlohmann::json missing = nlohmann::json::array();
  for (const char* key : {"nodePath", "browserPath", "launcher", "gsapPath"}) {
    auto it = manifest.find(key);
    if (it == manifest.end() || !it->is_string() || !is_file(folder / it->get<std::string>())) missing.push_back(key);
  }
  const auto gsap_it = manifest.find("gsapPath");
  const std::string gsap_rel =
      gsap_it != manifest.end() && gsap_it->is_string() ? gsap_it->get<std::string>() : std::string();
  auto tool = [](binaries::Tool t) -> nlohmann::json {
    auto p = binaries::require(t);
    return p ? nlohmann::json(text_of(*p)) : nlohmann::json(nullptr);
  };
  const Engine e = engine_at(folder);
  nlohmann::json status = nlohmann::json::object();
  status["ready"] = missing.empty();
  status["missing"] = missing;
  status["platform"] = value_or_null(manifest, "platform");
  status["arch"] = value_or_null(manifest, "arch");
  status["versions"] = nlohmann::json{{"node", value_or_null(manifest, "node")},
                                      {"hyperframes", value_or_null(manifest, "hyperframes")},
                                      {"gsap", value_or_null(manifest, "gsap")},
                                      {"chromium", value_or_null(manifest, "chromium")},
                                      {"three", kThreeVersion}};
  status["root"] = text_of(folder);
  status["node"] = node_root ? text_of(node_path_at(*node_root)) : std::string();
  status["argvPrefix"] = e.argv_prefix;
  status["launcher"] = text_of(folder / "launcher.mjs");
  status["gsap"] = text_of(folder / gsap_rel);
  status["three"] = nullptr;
  status["ffmpeg"] = tool(binaries::Tool::Ffmpeg);
  status["ffprobe"] = tool(binaries::Tool::Ffprobe);
  status["fontPolicy"] = nlohmann::json{{"networkFetch", false},
                                        {"bundledFamilies", nlohmann::json::array({{{"family", "Sarabun"}, {"weight", 700}}})},
                                        {"unresolved", kFontNote}};
  status["usage"] = kUsageNote;
  return status;
}

nlohmann::json status(const Folders& folders) {
  nlohmann::json s = status_at(folders.root, folders.root);
  if (auto folder = three_cache_folder(folders.extract_cache_dir)) {
    if (write_three(folders.root, *folder)) s["three"] = text_of(*folder / "three.module.min.js");
  }
  return s;
}

void gsap_into(nlohmann::json& status, const fs::path& work, const fs::path& runtime_root) {
  auto it = status.find("gsap");
  if (it == status.end() || !it->is_string()) return;
  const fs::path source = it->get<std::string>();
  if (!is_file(source)) return;
  const fs::path target = work / "gsap.min.js";
  auto have = read_all(target);
  auto want = read_all(source);
  if (!want) return;
  if (!have || *have != *want) {
    std::error_code ec;
    fs::create_directories(work, ec);
    if (ec) return;
    if (!durable_file::copy(source, target)) return;
  }
  status["gsap"] = text_of(target);
  status["gsapNote"] = kGsapNote;
  if (!write_three(runtime_root, work)) return;
  status["three"] = text_of(work / "three.module.min.js");
  status["threeNote"] = kThreeNote;
}

void configure_command_with_cache_dir(process::Command& command, const std::optional<fs::path>& cache) {
  command.set_env("HYPERFRAMES_NO_TELEMETRY", "1");
  command.set_env("DO_NOT_TRACK", "1");
  command.set_env("HYPERFRAMES_EXTRACT_CACHE_DIR", cache ? text_of(*cache) : std::string("off"));
  command.set_env("HYPERFRAMES_EXTRACT_CACHE_MAX_MB", "512");
}

void configure_command(process::Command& command, const Folders& folders) {
  configure_command_with_cache_dir(command, folders.extract_cache_dir);
}

std::optional<fs::path> user_cache_dir() { return profile::cache_dir(); }

Result<void> write_three(const fs::path& runtime_root, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(AppError::io(ec));
  for (const char* name : {"three.module.min.js", "three.core.min.js"}) {
    const fs::path source = runtime_root / "node_modules" / "three" / "build" / name;
    auto bytes = read_all(source);
    if (!bytes) return fail(AppError::io(std::make_error_code(std::errc::no_such_file_or_directory), source.string()));
    const fs::path target = folder / name;
    if (auto have = read_all(target); have && *have == *bytes) continue;
    // Written through a temporary name and a rename: a link planted at the
    // name is replaced, never followed.
    TRY(durable_file::write(target, *bytes));
  }
  return {};
}

}  // namespace tovra::video_runtime

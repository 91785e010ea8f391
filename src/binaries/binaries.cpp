#include "binaries/binaries.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

#include "env.hpp"
#include "log.hpp"
#include "models/json_fields.hpp"
#include "process/watched.hpp"
#include "text/utf8.hpp"

namespace tovra::binaries {

const char* const kFfmpegMissing =
    "FFMPEG_MISSING · เครื่องนี้หาตัวตัดต่อของแอปไม่เจอ ตัดคลิป ผสมเสียง และเบิร์นซับจึงยังทำไม่ได้ · "
    "งานเก่าที่ทำไว้ยังเปิดดูได้ตามปกติ แก้บทและสั่งทำซับเป็นไฟล์ .srt ได้เหมือนเดิม · "
    "ลองติดตั้งแอปใหม่อีกครั้ง ถ้ายังไม่หายทักไลน์มาได้เลย";
const char* const kFfprobeMissing =
    "FFPROBE_MISSING · เครื่องนี้หาตัวอ่านไฟล์วิดีโอของแอปไม่เจอ "
    "แอปเลยยังบอกไม่ได้ว่าคลิปแต่ละไฟล์ยาวเท่าไหร่และขนาดเท่าไหร่ · งานเก่าที่ทำไว้ยังเปิดดูได้ตามปกติ · "
    "ลองติดตั้งแอปใหม่อีกครั้ง ถ้ายังไม่หายทักไลน์มาได้เลย";

namespace {

struct Resolved {
  std::once_flag once;
  std::optional<fs::path> value;
};

struct State {
  std::mutex mu;
  std::optional<fs::path> data_dir;
  Resolved tools[2];
};

State& state() {
  static State* s = new State();  // read by threads that may outlive static destruction
  return *s;
}

std::optional<fs::path> exe_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

bool is_existing_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::string path_text(const fs::path& p) { return text::to_valid_utf8(p.string()); }

}  // namespace

const char* program_name(Tool tool) { return tool == Tool::Ffmpeg ? "ffmpeg" : "ffprobe"; }
const char* override_variable(Tool tool) { return tool == Tool::Ffmpeg ? "TOVRA_FFMPEG" : "TOVRA_FFPROBE"; }

std::vector<std::string> names_for(Tool tool) {
  const std::string name = program_name(tool);
  return {name + "-" + kTargetTriple + kExeSuffix, name + kExeSuffix};
}

std::vector<fs::path> candidates_from(Tool tool, const std::optional<std::string>& override_value,
                                      const std::optional<fs::path>& exe_dir, const std::optional<fs::path>& folder) {
  std::vector<fs::path> out;
  if (override_value && !override_value->empty()) out.emplace_back(*override_value);
  const auto names = names_for(tool);
  if (exe_dir) {
    for (const auto& n : names) out.push_back(*exe_dir / n);
  }
  if (folder) {
    for (const auto& n : names) out.push_back(*folder / "bin" / n);
  }
  // The build-tree folder of the packaged layout is not set on Linux builds.
  out.emplace_back(program_name(tool));
  return out;
}

std::vector<fs::path> candidates(Tool tool, const std::optional<fs::path>& folder) {
  const char* raw = std::getenv(override_variable(tool));
  std::optional<std::string> value = raw ? std::optional<std::string>(raw) : std::nullopt;
  return candidates_from(tool, value, exe_folder(), folder);
}

bool is_capable(Tool tool, const fs::path& candidate) {
  return is_capable_within(tool, candidate, std::chrono::seconds(kProbeLimitSeconds));
}

bool is_capable_within(Tool tool, const fs::path& candidate, std::chrono::nanoseconds limit, liveness::Clock* clock) {
  process::Command c(candidate, {"-hide_banner", tool == Tool::Ffmpeg ? "-filters" : "-version"});
  liveness::WatchSettings settings;
  settings.clock = clock;
  auto r = liveness::output_watched_inner(c, limit, [] { return false; }, {}, settings);
  if (!r) return false;
  if (tool == Tool::Ffprobe) return liveness::exit_code(r->status) == 0;
  const std::string out = text::to_valid_utf8(r->stdout_bytes);
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string_view line(out.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto w = words(line);
    if (w.size() >= 2 && w[1] == "subtitles") return true;
    start = end + 1;
  }
  return false;
}

std::optional<fs::path> find_among(Tool tool, const std::vector<fs::path>& list) {
  for (const auto& c : list) {
    const bool has_folder = std::distance(c.begin(), c.end()) >= 2;
    if (has_folder && !is_existing_file(c)) continue;
    if (is_capable(tool, c)) return c;
  }
  return std::nullopt;
}

std::optional<fs::path> find(Tool tool, const std::optional<fs::path>& folder) {
  return find_among(tool, candidates(tool, folder));
}

void init(const fs::path& dir) {
  {
    std::lock_guard lock(state().mu);
    if (!state().data_dir) state().data_dir = dir;
  }
  for (Tool t : {Tool::Ffmpeg, Tool::Ffprobe}) {
    if (auto p = resolve(t)) {
      log::info("tovra::binaries", std::string(program_name(t)) + " → " + p->string());
    } else {
      log::warn("tovra::binaries", std::string(program_name(t)) + " หาไม่เจอในเครื่องนี้");
    }
  }
}

std::optional<fs::path> app_data_dir() {
  std::lock_guard lock(state().mu);
  return state().data_dir;
}

std::optional<fs::path> resolve(Tool tool) {
  Resolved& r = state().tools[static_cast<int>(tool)];
  std::call_once(r.once, [&] { r.value = find(tool, app_data_dir()); });
  return r.value;
}

fs::path path(Tool tool) {
  if (auto p = resolve(tool)) return *p;
  return fs::path(program_name(tool));
}

Result<fs::path> require(Tool tool) {
  if (auto p = resolve(tool)) return *p;
  return fail(AppError::other(tool == Tool::Ffmpeg ? kFfmpegMissing : kFfprobeMissing));
}

Result<void> require_both() {
  TRY(require(Tool::Ffmpeg));
  TRY(require(Tool::Ffprobe));
  return {};
}

ToolsStatus status_of(const std::optional<fs::path>& ffmpeg, const std::optional<fs::path>& ffprobe) {
  ToolsStatus s;
  if (ffmpeg) s.ffmpeg_path = path_text(*ffmpeg);
  if (ffprobe) s.ffprobe_path = path_text(*ffprobe);
  s.ready = ffmpeg.has_value() && ffprobe.has_value();
  if (!ffmpeg) {
    s.message = kFfmpegMissing;
  } else if (!ffprobe) {
    s.message = kFfprobeMissing;
  }
  return s;
}

ToolsStatus status() { return status_of(resolve(Tool::Ffmpeg), resolve(Tool::Ffprobe)); }

nlohmann::ordered_json ToolsStatus::to_json() const {
  nlohmann::ordered_json j;
  j["ffmpeg_path"] = models::optional_value(ffmpeg_path);
  j["ffprobe_path"] = models::optional_value(ffprobe_path);
  j["ready"] = ready;
  j["message"] = message;
  return j;
}

process::Command cmd(const fs::path& tool_path) { return process::Command(tool_path); }

}  // namespace tovra::binaries

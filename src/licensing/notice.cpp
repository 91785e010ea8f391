#include "licensing/notice.hpp"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "models/json_fields.hpp"
#include "process/watched.hpp"
#include "text/utf8.hpp"

namespace tovra::licensing {
namespace fs = std::filesystem;
namespace {

bool is_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

nlohmann::ordered_json OpenSourceNotice::to_json() const {
  nlohmann::ordered_json j;
  j["licenses_dir"] = models::optional_value(licenses_dir);
  j["ffmpeg_license"] = ffmpeg_license;
  j["ffmpeg_version"] = models::optional_value(ffmpeg_version);
  j["ffmpeg_path"] = models::optional_value(ffmpeg_path);
  j["build_info_file"] = models::optional_value(build_info_file);
  return j;
}

std::optional<fs::path> resolve_licenses_dir(const std::optional<fs::path>& resource_dir, const fs::path& fallback) {
  if (resource_dir) {
    fs::path d = *resource_dir / kLicensesFolder;
    if (is_file(d / kGplText)) return d;
  }
  fs::path d = fallback / kLicensesFolder;
  if (is_file(d / kGplText)) return d;
  return std::nullopt;
}

std::optional<std::string> ffmpeg_version_from_build_info(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.emplace_back(text::trim(line));
  }
  for (const auto& l : lines) {
    if (l.starts_with("ffmpeg version ")) return l;
  }
  for (const auto& l : lines) {
    if (l.starts_with("ffmpeg_version:")) {
      const std::string value(text::trim(std::string_view(l).substr(15)));
      if (value.empty() || value == "unknown") return std::nullopt;
      return "FFmpeg " + value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> license_from_ffmpeg_text(const std::string& raw) {
  // ffmpeg wraps its licence sentence over several lines.
  std::string text;
  std::istringstream words(raw);
  for (std::string w; words >> w;) text += (text.empty() ? "" : " ") + w;
  if (text.find("nonfree") != std::string::npos || text.find("not legally redistributable") != std::string::npos) {
    return "nonfree";
  }
  const bool lesser = text.find("Lesser General Public License") != std::string::npos;
  if (!lesser && text.find("General Public License") == std::string::npos) return std::nullopt;
  const std::string marker = "either version ";
  auto at = text.find(marker);
  if (at == std::string::npos) return std::nullopt;
  std::string version;
  for (size_t i = at + marker.size(); i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.'); ++i) {
    version += text[i];
  }
  while (!version.empty() && version.back() == '.') version.pop_back();
  if (version.empty()) return std::nullopt;
  if (version.find('.') == std::string::npos) version += ".0";
  const bool later = text.find("any later version") != std::string::npos;
  return std::string(lesser ? "LGPL-" : "GPL-") + version + (later ? "-or-later" : "-only");
}

std::string license_of(const fs::path& ffmpeg) {
  static std::mutex mu;
  static auto* known = new std::map<std::string, std::string>();
  {
    std::lock_guard lock(mu);
    if (auto it = known->find(ffmpeg.string()); it != known->end()) return it->second;
  }
  std::string license = kUnknownLicense;
  auto r = liveness::output_watched(process::Command(ffmpeg, {"-hide_banner", "-L"}), std::chrono::seconds(30),
                                    [] { return false; });
  if (r) {
    if (auto l = license_from_ffmpeg_text(r->stdout_bytes + "\n" + r->stderr_tail)) license = *l;
  }
  std::lock_guard lock(mu);
  known->emplace(ffmpeg.string(), license);
  return license;
}

OpenSourceNotice gather(const std::optional<fs::path>& resource_dir, const std::optional<fs::path>& ffmpeg_path) {
  OpenSourceNotice n;
  // The build tree's own folder is not a build setting here; "." is the fallback.
  const auto dir = resolve_licenses_dir(resource_dir, fs::path("."));
  if (dir) {
    n.licenses_dir = text::to_valid_utf8(dir->string());
    const fs::path info = *dir / kBuildInfo;
    std::ifstream in(info, std::ios::binary);
    if (in) {
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text::is_valid_utf8(content)) n.ffmpeg_version = ffmpeg_version_from_build_info(content);
    }
    if (is_file(info)) n.build_info_file = text::to_valid_utf8(info.string());
  }
  n.ffmpeg_license = ffmpeg_path ? license_of(*ffmpeg_path) : std::string(kUnknownLicense);
  if (ffmpeg_path) n.ffmpeg_path = text::to_valid_utf8(ffmpeg_path->string());
  return n;
}

}  // namespace tovra::licensing

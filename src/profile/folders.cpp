#include "build_paths.hpp"
#include "profile/folders.hpp"

#include "env.hpp"
#include "profile/profile.hpp"

namespace tovra::profile {
namespace {

namespace fs = std::filesystem;

// The XDG variable when it holds an absolute folder, else $HOME joined with the fallback.
std::optional<fs::path> xdg_root(const char* variable, const char* home_fallback) {
  if (auto value = env::get(variable)) {
    fs::path p(*value);
    if (p.is_absolute()) return p;
  }
  if (auto home = env::get("HOME")) {
    fs::path p(*home);
    if (p.is_absolute()) return p / home_fallback;
  }
  return std::nullopt;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

std::optional<fs::path> config_dir() {
  auto root = xdg_root("XDG_CONFIG_HOME", ".config");
  if (!root) return std::nullopt;
  return *root / kBundleId;
}

std::optional<fs::path> cache_dir() {
  auto root = xdg_root("XDG_CACHE_HOME", ".cache");
  if (!root) return std::nullopt;
  return *root / kBundleId;
}

std::optional<fs::path> log_dir() {
  auto root = xdg_root("XDG_STATE_HOME", ".local/state");
  if (!root) return std::nullopt;
  return *root / kBundleId / "logs";
}

std::optional<fs::path> resource_dir() {
  if (auto value = env::get("TOVRA_RESOURCE_DIR"); value && fs::path(*value).is_absolute()) return fs::path(*value);
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && is_dir(exe.parent_path() / "resources")) return exe.parent_path() / "resources";
  fs::path source_resources = fs::path(build::source_dir()) / "resources";
  if (!ec && is_dir(source_resources)) return source_resources;
  if (is_dir("/usr/share/tovra")) return fs::path("/usr/share/tovra");
  return std::nullopt;
}

}  // namespace tovra::profile

#include "app/desktop.hpp"

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "app/setup.hpp"
#include "log.hpp"
#include "profile/folders.hpp"
#include "profile/private_folder.hpp"
#include "profile/profile.hpp"
#include "shell/static_files.hpp"

namespace tovra::app {

namespace {

constexpr std::string_view kTarget = "tovra::app";

void report_narrowed(const std::filesystem::path& folder) {
  log::info(kTarget, "folder " + folder.string() + " was open to other users; narrowed to the owner alone (0700)");
}

// The data folder (created here when missing: the single-instance lock lives
// in it) and the application's other folders, when they exist, are the
// owner's alone before anything is written into them.
bool make_folders_private(const std::filesystem::path& data_dir) {
  auto data = profile::make_private(data_dir);
  if (!data) {
    std::fprintf(stderr, "%s\n", data.error().display().c_str());
    return false;
  }
  if (*data == profile::FolderChange::Narrowed) report_narrowed(data_dir);
  std::vector<std::filesystem::path> others;
  for (auto folder : {profile::config_dir(), profile::cache_dir()})
    if (folder) others.push_back(*folder);
  if (auto logs = profile::log_dir()) {
    others.push_back(logs->parent_path());
    others.push_back(*logs);
  }
  for (const auto& folder : others) {
    auto narrowed = profile::narrow_if_present(folder);
    if (!narrowed) log::warn(kTarget, narrowed.error().display());
    else if (*narrowed == profile::FolderChange::Narrowed) report_narrowed(folder);
  }
  return true;
}

}  // namespace

int run_desktop(const std::vector<std::string>& args) {
  auto data_dir = profile::prepare();
  if (!data_dir) {
    std::fprintf(stderr, "%s\n", data_dir.error().c_str());
    return 2;
  }
  if (!make_folders_private(*data_dir)) return 1;
  shell::ShellOptions options;
  options.data_dir = *data_dir;
  options.config_dir = profile::config_dir().value_or(*data_dir);
  options.ui_dir = shell::default_ui_dir(profile::resource_dir().value_or(std::filesystem::path()));
  options.argv = args;

  // Lives until the process ends: workers and the endpoints hold parts of it.
  auto* services = new Services();
  shell::ShellCallbacks callbacks;
  callbacks.setup = [services](shell::Shell& shell) { return setup(shell, *services); };
  callbacks.on_exit = [services](shell::Shell&) { on_exit(*services); };
  int status = shell::run(std::move(options), std::move(callbacks));
  std::fflush(stdout);
  std::fflush(stderr);
  // The exit callback has stopped the workers, or given up on one still in the
  // middle of a job; the MCP endpoint and command threads may still hold parts
  // of the services, so no destructor runs under their feet.
  ::_exit(status);
}

}  // namespace tovra::app

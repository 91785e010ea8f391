#include "app/desktop.hpp"

#include <unistd.h>

#include <cstdio>

#include "app/setup.hpp"
#include "log.hpp"
#include "profile/folders.hpp"
#include "profile/profile.hpp"
#include "shell/static_files.hpp"

namespace tovra::app {

int run_desktop(const std::vector<std::string>& args) {
  auto data_dir = profile::prepare();
  if (!data_dir) {
    std::fprintf(stderr, "%s\n", data_dir.error().c_str());
    return 2;
  }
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

// The desktop shell's life: single instance, the loopback endpoint, the
// window (or headless), the set-up, the event loop, and the exit callback on
// window close or SIGTERM/SIGINT; a restart re-executes the program.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error.hpp"
#include "ipc/registry.hpp"
#include "events.hpp"
#include "shell/window.hpp"

namespace tovra::shell {

struct ShellOptions {
  std::filesystem::path data_dir;    // stored port, owner-only sign-in address, lock fallback
  std::filesystem::path config_dir;  // .window-state.json
  std::filesystem::path ui_dir;      // the built front-end
  std::vector<std::string> argv;     // the program's arguments, for a restart
  bool force_headless = false;
  size_t async_threads = 8;
  ipc::Registry commands;
  // The folders whose media the page may load (the open projects' folders).
  std::function<std::vector<std::filesystem::path>()> media_roots;
};

class Shell;

struct ShellCallbacks {
  // Runs once on the main thread before the page is shown; the window (if any)
  // exists. Commands may be added with Shell::commands. A failure is fatal.
  std::function<Result<void>(Shell&)> setup;
  // The exit callback: runs once, on the main thread, when the app ends.
  std::function<void(Shell&)> on_exit;
  // A second launch asked for the window. Default: bring it to the front
  // (headless: log the request).
  std::function<void(Shell&)> on_second_launch;
};

// What the set-up and the commands use of the running shell.
class Shell {
 public:
  virtual ~Shell() = default;
  // The event sink of the front-end: only enqueues, never fails.
  virtual std::shared_ptr<events::Sink> sink() = 0;
  virtual ipc::Registry& commands() = 0;
  virtual bool headless() const = 0;
  // Whether a page listens to events now (the prepare handshake answers at
  // once when none does).
  virtual bool page_connected() const = 0;
  // The endpoint's address, once it serves (after the set-up).
  virtual std::string address() const = 0;
  virtual void focus_main_window() = 0;
  // The window fit on first start: fills the monitor's work area.
  virtual void fit_main_window() = 0;
  virtual std::filesystem::path window_state_file() const = 0;
  // GTK's native chooser; none when the user cancels. Headless there is no
  // chooser: a clear invalid error, and the page asks for a typed path.
  virtual Result<std::optional<std::filesystem::path>> choose_path(const ChooseRequest& request) = 0;
  // Ends the event loop; the exit callback then runs. Any thread.
  virtual void request_exit() = 0;
  // As request_exit, then the program is started again.
  virtual void request_restart() = 0;
};

// The error a chooser request gets when the app runs headless.
AppError no_window_error();

// Runs the desktop application and returns its exit status: 0 after a normal
// exit and in a second launch, 1 when the set-up or the endpoint failed.
int run(ShellOptions options, ShellCallbacks callbacks);

// Replaces this process with a fresh run of the same program: every open file
// is closed across the exec, so the new run can take the lock and the ports.
// Returns only on failure.
AppError reexec(const std::vector<std::string>& argv);

}  // namespace tovra::shell

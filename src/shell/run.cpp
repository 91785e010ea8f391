#include "shell/run.hpp"

#include <dirent.h>
#include <poll.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "log.hpp"
#include "shell/event_emitter.hpp"
#include "shell/files.hpp"
#include "shell/server.hpp"
#include "shell/single_instance.hpp"
#include "shell/window.hpp"
#include "shell/window_state.hpp"

namespace tovra::shell {
namespace {

constexpr std::string_view kTarget = "tovra::shell";

}  // namespace

AppError no_window_error() {
  return AppError::invalid("NO_WINDOW: there is no window to show a file chooser in; type the path instead");
}

namespace {

class RunningShell final : public Shell {
 public:
  RunningShell(ShellOptions& options, std::shared_ptr<EventHub> hub)
      : options_(options), hub_(std::move(hub)), sink_(std::make_shared<EventEmitter>(hub_)) {}

  std::shared_ptr<events::Sink> sink() override { return sink_; }
  ipc::Registry& commands() override { return options_.commands; }
  bool headless() const override { return !window_; }
  bool page_connected() const override { return hub_->subscriber_count() > 0; }
  std::string address() const override { return server_ ? server_->address() : std::string(); }
  void focus_main_window() override {
    if (window_) window_->focus();
  }
  void fit_main_window() override {
    if (window_) window_->fit_to_work_area();
  }
  std::filesystem::path window_state_file() const override { return options_.config_dir / kWindowStateFile; }
  Result<std::optional<std::filesystem::path>> choose_path(const ChooseRequest& request) override {
    if (!window_) return fail(no_window_error());
    return window_->choose_path(request);
  }

  void request_exit() override {
    {
      std::lock_guard lock(mutex_);
      exit_requested_ = true;
    }
    cv_.notify_all();
    if (window_) window_->quit();
  }
  void request_restart() override {
    restart_requested_ = true;
    request_exit();
  }

  void wait_for_exit() {
    if (window_) {
      window_->run_loop();
      return;
    }
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return exit_requested_; });
  }

  ShellOptions& options_;
  std::shared_ptr<EventHub> hub_;
  std::shared_ptr<EventEmitter> sink_;
  std::unique_ptr<WindowHost> window_;
  std::unique_ptr<ShellServer> server_;
  std::atomic<bool> restart_requested_{false};

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool exit_requested_ = false;
};

// SIGTERM and SIGINT become an exit request, so the exit callback runs on the
// main thread as after a window close. A handler (which any thread may run:
// libraries start threads of their own before main) only writes to a pipe;
// one watcher thread reads it.
int g_signal_pipe[2] = {-1, -1};

extern "C" void on_exit_signal(int sig) {
  int saved = errno;
  char byte = static_cast<char>(sig);
  (void)!::write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}

class SignalWatcher {
 public:
  explicit SignalWatcher(std::function<void()> on_signal) {
    if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      log::error(kTarget, "shell: cannot watch for SIGTERM/SIGINT");
      return;
    }
    struct sigaction action{};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previous_term_);
    ::sigaction(SIGINT, &action, &previous_int_);
    thread_ = std::thread([this, on_signal = std::move(on_signal)] {
      for (;;) {
        pollfd p{g_signal_pipe[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
          if (stop_) return;
          continue;
        }
        char byte = 0;
        while (::read(g_signal_pipe[0], &byte, 1) == 1) {
          log::info(kTarget, byte == SIGTERM ? "shell: SIGTERM received, exiting" : "shell: SIGINT received, exiting");
          on_signal();
        }
        if (stop_) return;
      }
    });
  }
  ~SignalWatcher() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    ::sigaction(SIGTERM, &previous_term_, nullptr);
    ::sigaction(SIGINT, &previous_int_, nullptr);
  }

 private:
  struct sigaction previous_term_{};
  struct sigaction previous_int_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Headless there is no window to open the page in: the address goes to the log,
// and the one-time sign-in address (it holds the launch token) to an owner-only
// file, never to the log.
void announce_headless(const ShellServer& server, const std::filesystem::path& file) {
  auto written = write_file_atomic(file, server.launch_url() + "\n", 0600);
  log::info(kTarget, "shell: no display; open " + server.address() + " in a browser");
  if (written)
    log::info(kTarget, "shell: the sign-in address for this launch is in " + file.string() + " (readable by you only)");
  else
    log::warn(kTarget, "shell: cannot write the sign-in address: " + written.error().display());
}

// A second launch on a data folder in use never starts. When the first one
// showed itself, that was the user's wish; when it could not be reached (its
// socket lies in a runtime folder this launch cannot see, or it is still
// starting or hung), the launch says so and fails.
int second_launch_ends(bool first_answered, const std::filesystem::path& data_dir) {
  if (first_answered) return 0;
  const std::string text = "Tovra is already running on the data folder " + data_dir.string() +
                           " and did not answer the request to show its window; this launch stops";
  log::error(kTarget, "shell: " + text);
  std::fprintf(stderr, "tovra: %s\n", text.c_str());
  return 1;
}

}  // namespace

int run(ShellOptions options, ShellCallbacks callbacks) {
  ::signal(SIGPIPE, SIG_IGN);
  // The signal and second-launch threads reach the shell only once it is
  // fully up; a signal that came earlier is applied then.
  std::mutex target_mutex;
  std::shared_ptr<RunningShell> target;
  bool exit_signalled = false;
  SignalWatcher signals([&] {
    std::lock_guard lock(target_mutex);
    exit_signalled = true;
    if (target) target->request_exit();
  });
  auto instance = SingleInstance::acquire(options.data_dir, SingleInstance::default_folder(options.data_dir), [&] {
    std::shared_ptr<RunningShell> shell;
    {
      std::lock_guard lock(target_mutex);
      shell = target;
    }
    if (!shell) {
      log::info(kTarget, "shell: a second launch asked to show the window while starting");
    } else if (callbacks.on_second_launch) {
      callbacks.on_second_launch(*shell);
    } else if (shell->headless()) {
      log::info(kTarget, "shell: a second launch asked to show the window; running headless, open " +
                             shell->address() + " in a browser");
    } else {
      shell->focus_main_window();
    }
  });
  if (!instance) {
    log::error(kTarget, "shell: single-instance check failed: " + instance.error().display());
    return 1;
  }
  if (!instance->primary) return second_launch_ends(instance->first_answered, options.data_dir);

  auto shell = std::make_shared<RunningShell>(options, std::make_shared<EventHub>());
  if (!options.force_headless) {
    shell->window_ = open_window(WindowConfig{options.config_dir / kWindowStateFile, [raw = shell.get()] {
                                                raw->request_exit();
                                              }});
  }

  if (callbacks.setup) {
    auto ready = callbacks.setup(*shell);
    if (!ready) {
      // Also on the error output: the log's standard output may be a journal
      // nobody reads, and a user starting from a terminal must see why.
      const std::string text = "set-up failed: " + ready.error().display();
      log::error(kTarget, text);
      std::fprintf(stderr, "tovra: %s\n", text.c_str());
      return 1;
    }
  }

  auto port_file = options.data_dir / "shell-port";
  ServerConfig config;
  config.ui_dir = options.ui_dir;
  config.port_hint = read_port_file(port_file).value_or(0);
  config.async_threads = options.async_threads;
  config.media_roots = options.media_roots;
  auto server = ShellServer::start(config, options.commands, shell->hub_);
  if (!server) {
    log::error(kTarget, server.error().display());
    return 1;
  }
  shell->server_ = std::move(*server);
  if (auto stored = write_port_file(port_file, shell->server_->port()); !stored)
    log::warn(kTarget, "shell: port not stored: " + stored.error().display());

  auto sign_in_file = options.data_dir / "shell-sign-in-url";
  if (shell->window_) {
    shell->window_->load(shell->server_->launch_url());
    log::info(kTarget, "shell: window open at " + shell->server_->address());
  } else {
    announce_headless(*shell->server_, sign_in_file);
  }
  {
    std::lock_guard lock(target_mutex);
    target = shell;
    if (exit_signalled) shell->request_exit();
  }

  shell->wait_for_exit();
  if (callbacks.on_exit) {
    try {
      callbacks.on_exit(*shell);
    } catch (...) {
      log::error(kTarget, "exit callback failed");
    }
  }
  {
    std::lock_guard lock(target_mutex);
    target.reset();
  }
  bool restart = shell->restart_requested_;
  shell->server_->stop();
  std::error_code ignored;
  std::filesystem::remove(sign_in_file, ignored);  // its token is dead now
  shell->window_.reset();
  instance->primary.reset();
  if (restart) {
    AppError failed = reexec(options.argv);
    log::error(kTarget, "restart failed: " + failed.display());
    return 1;
  }
  return 0;
}

AppError reexec(const std::vector<std::string>& argv) {
  // Mark every inherited descriptor close-on-exec rather than closing them under
  // running threads; the exec then drops them all.
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0)
#endif
  {
    if (DIR* dir = ::opendir("/proc/self/fd")) {
      int self_fd = ::dirfd(dir);
      while (dirent* entry = ::readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != self_fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
      ::closedir(dir);
    }
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  if (args.empty()) args.push_back(const_cast<char*>("tovra"));
  args.push_back(nullptr);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  ::execv("/proc/self/exe", args.data());
  return AppError::io(std::error_code(errno, std::system_category()), "exec /proc/self/exe");
}

}  // namespace tovra::shell

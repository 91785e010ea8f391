// The desktop window that shows the page, behind a small interface so the
// shell runs the same way with a GTK/WebKit window or headless.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovra::shell {

struct WindowConfig {
  std::filesystem::path state_file;  // .window-state.json in the configuration folder
  std::function<void()> on_close;    // the user closed the window
};

// A native file chooser request.
struct ChooseRequest {
  std::string title;
  bool folder = false;  // choose a folder instead of a file
  bool save = false;    // a file to write (the chooser confirms overwriting)
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Opens the page; main thread. The window then refuses to navigate to any
  // other origin than this address's.
  virtual void load(const std::string& url) = 0;
  // Runs the event loop until `quit`; main thread.
  virtual void run_loop() = 0;
  // These three may be called from any thread.
  virtual void quit() = 0;
  virtual void focus() = 0;
  // Places the window on its monitor's work area and fills it (first start).
  virtual void fit_to_work_area() = 0;
  // Shows GTK's native chooser over the window and waits for the user; none
  // when cancelled. Any thread (the dialog itself runs on the main thread).
  virtual std::optional<std::filesystem::path> choose_path(const ChooseRequest& request) = 0;
};

// Whether a display is there to open a window on (DISPLAY or WAYLAND_DISPLAY set).
bool display_present();

// The window, or nothing when this build has no window support or the display
// cannot be opened (then the app runs headless).
std::unique_ptr<WindowHost> open_window(const WindowConfig& config);

}  // namespace tovra::shell

#include "shell/window.hpp"

#include "env.hpp"

namespace tovra::shell {

bool display_present() {
  auto x11 = env::get("DISPLAY");
  auto wayland = env::get("WAYLAND_DISPLAY");
  return (x11 && !x11->empty()) || (wayland && !wayland->empty());
}

#ifndef TOVRA_HAVE_WEBKIT
std::unique_ptr<WindowHost> open_window(const WindowConfig&) { return nullptr; }
#endif

}  // namespace tovra::shell

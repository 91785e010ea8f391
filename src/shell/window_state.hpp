// The main window's saved geometry: our own JSON file ".window-state.json" in
// the configuration folder, keyed by window label.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"

namespace tovra::shell {

inline constexpr const char* kWindowStateFile = ".window-state.json";
inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kMainWindowTitle = "tovra";
inline constexpr int kMainWindowWidth = 1200;
inline constexpr int kMainWindowHeight = 820;
inline constexpr int kMainWindowMinWidth = 960;
inline constexpr int kMainWindowMinHeight = 680;

struct WindowState {
  int width = kMainWindowWidth;
  int height = kMainWindowHeight;
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool visible = true;
  bool fullscreen = false;
  bool decorated = true;
};

// The state saved for `label`; none when the file or the entry is missing or
// unreadable. Sizes below the minimum are raised to it.
std::optional<WindowState> load_window_state(const std::filesystem::path& file, const std::string& label);
// Replaces the entry of `label`, keeping the other windows' entries.
Result<void> save_window_state(const std::filesystem::path& file, const std::string& label, const WindowState& state);

}  // namespace tovra::shell

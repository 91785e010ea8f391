#include "shell/window_state.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "json/source.hpp"
#include "json/write.hpp"
#include "shell/files.hpp"

namespace tovra::shell {
namespace {

nlohmann::json read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nlohmann::json::object();
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto read = json::parse(text);
  return read && read->is_object() ? std::move(*read) : nlohmann::json::object();
}

template <class T>
void read_field(const nlohmann::json& entry, const char* key, T& out) {
  auto it = entry.find(key);
  if (it == entry.end()) return;
  if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) out = it->get<bool>();
  } else {
    if (it->is_number_integer() && it->get<int64_t>() > -100000 && it->get<int64_t>() < 100000)
      out = static_cast<int>(it->get<int64_t>());
  }
}

}  // namespace

std::optional<WindowState> load_window_state(const std::filesystem::path& file, const std::string& label) {
  auto all = read_all(file);
  auto it = all.find(label);
  if (it == all.end() || !it->is_object()) return std::nullopt;
  WindowState state;
  read_field(*it, "width", state.width);
  read_field(*it, "height", state.height);
  int x = 0, y = 0;
  if (it->contains("x") && it->contains("y")) {
    read_field(*it, "x", x);
    read_field(*it, "y", y);
    state.x = x;
    state.y = y;
  }
  read_field(*it, "maximized", state.maximized);
  read_field(*it, "visible", state.visible);
  read_field(*it, "fullscreen", state.fullscreen);
  read_field(*it, "decorated", state.decorated);
  state.width = std::max(state.width, kMainWindowMinWidth);
  state.height = std::max(state.height, kMainWindowMinHeight);
  return state;
}

Result<void> save_window_state(const std::filesystem::path& file, const std::string& label, const WindowState& state) {
  auto all = read_all(file);
  nlohmann::json entry = {{"width", state.width},         {"height", state.height},
                          {"maximized", state.maximized}, {"visible", state.visible},
                          {"fullscreen", state.fullscreen}, {"decorated", state.decorated}};
  if (state.x && state.y) {
    entry["x"] = *state.x;
    entry["y"] = *state.y;
  }
  all[label] = entry;
  return write_file_atomic(file, json::pretty(all) + "\n", 0600);
}

}  // namespace tovra::shell

#include "commands/trash.hpp"

#include <gio/gio.h>

namespace tovra::commands {

std::expected<void, std::string> move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool moved = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (moved) return {};
  std::string reason = error && error->message ? error->message : "unknown reason";
  if (error) g_error_free(error);
  return std::unexpected(std::move(reason));
}

}  // namespace tovra::commands

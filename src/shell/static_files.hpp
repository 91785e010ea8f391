// The built front-end's files, served only from inside its folder and only
// with the content types a page needs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::shell {

struct StaticFile {
  std::filesystem::path path;
  std::string content_type;
  bool is_page = false;  // the HTML page, which gets the security headers
};

// Maps a request path ("/", "/assets/index-1a2b.js") to a file inside `root`.
// "/" and extension-less paths (the page's own routes) map to index.html.
// Refused: encoded or literal "..", backslashes, NUL, names resolving outside
// `root` through symlinks, anything but a regular file, unknown file types.
std::optional<StaticFile> resolve_static(const std::filesystem::path& root, std::string_view target_path);

// The page shown when the front-end has not been built.
std::string_view fallback_page();

// The folder of the built front-end: `resource_dir`/ui when it holds an
// index.html, else the source tree's ui/dist (a developer build).
std::filesystem::path default_ui_dir(const std::filesystem::path& resource_dir);

}  // namespace tovra::shell

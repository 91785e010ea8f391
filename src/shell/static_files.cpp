#include "build_paths.hpp"
#include "shell/static_files.hpp"

#include <array>
#include <utility>

namespace tovra::shell {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
}};

bool inside(const std::filesystem::path& root, const std::filesystem::path& candidate) {
  auto r = root.begin();
  auto c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

}  // namespace

std::optional<StaticFile> resolve_static(const std::filesystem::path& root, std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  // No decoding is done: an encoded byte in a front-end asset name is never needed.
  if (target.find('%') != std::string_view::npos || target.find('\\') != std::string_view::npos ||
      target.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::filesystem::path relative(target.substr(1));
  for (const auto& part : relative)
    if (part == ".." || part == ".") return std::nullopt;
  if (target == "/" || relative.extension().empty()) relative = "index.html";

  std::error_code ec;
  auto canonical_root = std::filesystem::canonical(root, ec);
  if (ec) return std::nullopt;
  auto resolved = std::filesystem::canonical(canonical_root / relative, ec);
  if (ec || !inside(canonical_root, resolved)) return std::nullopt;
  if (!std::filesystem::is_regular_file(resolved, ec)) return std::nullopt;

  std::string ext = resolved.extension().string();
  for (const auto& [known, type] : kTypes)
    if (ext == known) return StaticFile{resolved, std::string(type), ext == ".html"};
  return std::nullopt;
}

std::string_view fallback_page() {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>tovra</title></head>"
         "<body><h1>tovra</h1><p>The front-end has not been built. Run scripts/setup, then scripts/build.</p>"
         "</body></html>";
}

std::filesystem::path default_ui_dir(const std::filesystem::path& resource_dir) {
  std::error_code ec;
  if (!resource_dir.empty() && std::filesystem::is_regular_file(resource_dir / "ui" / "index.html", ec))
    return resource_dir / "ui";
  return std::filesystem::path(build::source_dir()) / "ui" / "dist";
}

}  // namespace tovra::shell

#include "drop_import/file_text.hpp"

#include <sys/stat.h>

#include <system_error>

#include "text/utf8.hpp"

namespace tovra::drop_import {

std::string lossy(const std::filesystem::path& p) { return text::to_valid_utf8(p.native()); }

std::optional<std::filesystem::path> file_name(const std::filesystem::path& p) {
  std::string s = p.native();
  // "a/b/" and "a/b/." name b, as the path's last real component.
  for (;;) {
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    else if (s.size() > 2 && s.ends_with("/.")) s.resize(s.size() - 2);
    else break;
  }
  auto slash = s.rfind('/');
  std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return std::filesystem::path(last);
}

StemExt split_stem(const std::string& name) {
  if (name == "..") return {name, std::nullopt};
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string os_error_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

bool something_at(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace tovra::drop_import

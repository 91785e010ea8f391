#include "path/contain.hpp"

#include <system_error>
#include <vector>

namespace tovra::path {

namespace {

std::vector<std::filesystem::path> components(const std::filesystem::path& p) {
  std::vector<std::filesystem::path> out;
  for (const auto& part : p.lexically_normal()) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

}  // namespace

Result<std::filesystem::path> canonicalize(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::canonical(p, ec);
  if (ec) return fail(AppError::io(ec, p.string()));
  return c;
}

Result<std::filesystem::path> canonicalize_for_create(const std::filesystem::path& p) {
  auto name = p.filename();
  if (name.empty() || name == "." || name == "..")
    return fail(AppError::invalid("not a file path: " + tovra::quoted(p.string())));
  auto parent = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  auto folder = TRY(canonicalize(parent));
  return folder / name;
}

bool is_within(const std::filesystem::path& child, const std::filesystem::path& root) {
  auto c = components(child);
  auto r = components(root);
  if (r.empty() || r.size() > c.size()) return false;
  for (size_t i = 0; i < r.size(); ++i)
    if (c[i] != r[i]) return false;
  return true;
}

bool is_strictly_within(const std::filesystem::path& child, const std::filesystem::path& root) {
  return is_within(child, root) && components(child).size() > components(root).size();
}

bool is_directly_within(const std::filesystem::path& child, const std::filesystem::path& folder) {
  return is_within(child, folder) && components(child).size() == components(folder).size() + 1;
}

}  // namespace tovra::path

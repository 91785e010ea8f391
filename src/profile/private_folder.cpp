#include "profile/private_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace tovra::profile {
namespace {

namespace fs = std::filesystem;

AppError errno_error(const std::string& what) {
  return AppError::io(std::error_code(errno, std::generic_category()), what);
}

// Each missing folder on the way is made 0700 from the start, never wider for a moment.
Result<void> create_missing(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (auto p = folder; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_error("create folder " + it->string()));
  return {};
}

}  // namespace

Result<FolderChange> narrow_if_present(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return FolderChange::None;
    return fail(errno_error("inspect folder " + folder.string()));
  }
  if (!S_ISDIR(st.st_mode)) return fail(AppError::io(std::make_error_code(std::errc::not_a_directory), folder.string()));
  if ((st.st_mode & 0077) == 0) return FolderChange::None;
  if (::chmod(folder.c_str(), 0700) != 0) return fail(errno_error("narrow folder " + folder.string() + " to 0700"));
  return FolderChange::Narrowed;
}

Result<FolderChange> make_private(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 && errno == ENOENT) {
    TRY(create_missing(folder));
    return FolderChange::Created;
  }
  return narrow_if_present(folder);
}

}  // namespace tovra::profile

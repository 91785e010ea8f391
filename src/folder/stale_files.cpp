#include "folder/stale_files.hpp"

namespace tovra::folder {

namespace fs = std::filesystem;

void remove_stale_files(const fs::path& folder, const std::function<bool(const std::string& name)>& is_leftover,
                        std::chrono::seconds max_age) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const auto& entry = *it;
    if (!is_leftover(entry.path().filename().string())) continue;
    std::error_code e;
    if (entry.symlink_status(e).type() != fs::file_type::regular) continue;
    auto mtime = fs::last_write_time(entry.path(), e);
    if (e || mtime >= now || now - mtime <= max_age) continue;
    fs::remove(entry.path(), e);
  }
}

}  // namespace tovra::folder

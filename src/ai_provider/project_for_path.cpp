#include "ai_provider/project_for_path.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace tovra::ai_provider {
namespace {

namespace fs = std::filesystem;

struct RegistryRow {
  std::string project_id;
  std::string footage_folder;
};

std::optional<fs::path> resolved(const fs::path& p) {
  std::error_code ec;
  auto c = fs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// Whole components only: a folder "bc" beside "b" is not inside "b"; the folder itself is.
bool inside(const fs::path& path, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end();
}

// The registry as it is now. Copied under the lock and read outside it, so
// slow disks never hold up every other user of the control database.
std::vector<RegistryRow> registry_rows(db::ControlDb& control) {
  return control.read([](db::Connection& c) {
    std::vector<RegistryRow> rows;
    auto st = c.prepare("SELECT project_id,footage_folder FROM project_registry");
    if (!st) return rows;
    while (true) {
      auto more = st->step();
      if (!more || !*more) break;
      if (sqlite3_column_type(st->raw(), 0) != SQLITE_TEXT || sqlite3_column_type(st->raw(), 1) != SQLITE_TEXT)
        continue;
      rows.push_back({st->text(0), st->text(1)});
    }
    return rows;
  });
}

}  // namespace

std::optional<std::string> project_for_path(const Installed* inst, const fs::path& path) {
  if (!inst || !inst->control) return std::nullopt;
  auto rows = registry_rows(*inst->control);
  auto target = resolved(path);
  if (!target) return std::nullopt;

  struct Kept {
    std::ptrdiff_t depth;
    std::string project_id;
  };
  std::vector<Kept> kept;
  for (auto& row : rows) {
    auto folder = resolved(row.footage_folder);
    if (!folder || !inside(*target, *folder)) continue;
    kept.push_back({std::distance(folder->begin(), folder->end()), std::move(row.project_id)});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.depth > b.depth; });
  if (kept.empty()) return std::nullopt;
  return kept.front().project_id;
}

}  // namespace tovra::ai_provider

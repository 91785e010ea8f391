#include "db/control.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "db/control_migrations.hpp"
#include "db/migrations.hpp"
#include "time.hpp"

namespace tovra::db {

Result<void> create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::vector<std::filesystem::path> missing;
  for (auto p = dir; !p.empty(); p = p.parent_path()) {
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return fail(AppError::io(std::error_code(errno, std::generic_category()), "create folder " + it->string()));
    }
  }
  return {};
}

namespace {

// The database holds the MCP token and key references: owner-only, before SQLite
// first touches it (its -wal and -shm files take the same mode).
Result<void> make_owner_only_file(const std::filesystem::path& path) {
  const std::string& p = path.native();
  if (p.find('\0') != std::string::npos) return {};  // SQLite reports the bad path
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return {};  // let SQLite report why it cannot open it
  (void)::fchmod(fd, 0600);
  ::close(fd);
  return {};
}

}  // namespace

Result<Connection> open_control(const std::filesystem::path& path) {
  if (path.has_parent_path()) TRY(create_private_dirs(path.parent_path()));
  TRY(make_owner_only_file(path));
  auto conn = TRY(Connection::open(path));
  TRY(conn.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"));
  TRY(conn.exec("PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000;"));
  // The copy holds the same token and key references: make it owner-only before
  // the backup writes into it, not only afterwards.
  auto recorded = migrations::current_version(conn);
  if (recorded && *recorded > 0 && *recorded < migrations::newest_version(migrations::CONTROL_MIGRATIONS)) {
    auto copy = path;
    TRY(make_owner_only_file(copy.replace_extension("pre-migrate.bak")));
  }
  backup_if_upgrading(conn, path, migrations::CONTROL_MIGRATIONS, false);
  TRY(migrations::run(conn, migrations::CONTROL_MIGRATIONS, now_ms()));
  return conn;
}

}  // namespace tovra::db

#include "db/project_open.hpp"

#include <system_error>

#include "db/migrations.hpp"
#include "db/project_migrations.hpp"
#include "time.hpp"

namespace tovra::db {

std::filesystem::path project_db_path(const std::filesystem::path& footage_folder) {
  return footage_folder / "Tovra" / "project.sqlite3";
}

Result<Connection> open_project(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(AppError::io(ec));
  }
  auto conn = TRY(Connection::open(path));
  TRY(conn.exec("PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;"));
  TRY(conn.exec("PRAGMA foreign_keys = ON; PRAGMA busy_timeout = 5000;"));
  auto table = migrations::project_migrations();
  backup_if_upgrading(conn, path, table, true);
  TRY(migrations::run(conn, table, now_ms()));
  return conn;
}

}  // namespace tovra::db

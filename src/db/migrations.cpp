#include "db/migrations.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "db/transact.hpp"
#include "log.hpp"
#include "text/utf8.hpp"

namespace tovra::db::migrations {

namespace {
constexpr const char* kTarget = "tovra::db::migrations";
}

Result<int64_t> current_version(Connection& conn) {
  TRY(conn.exec(
      "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, name TEXT NOT NULL, "
      "applied_at_ms INTEGER NOT NULL) STRICT"));
  return conn.query_row("SELECT COALESCE(MAX(version), 0) FROM schema_migrations",
                        [](Statement& s) { return s.int64(0); });
}

int64_t newest_version(Table table) {
  int64_t v = 0;
  for (const auto& m : table) v = std::max(v, m.version);
  return v;
}

namespace {

Result<void> apply_pending(Connection& conn, Table table, int64_t recorded, int64_t applied_at_ms) {
  int64_t highest = recorded;
  for (const auto& m : table) {
    if (m.version <= highest) continue;
    auto one = transact(conn, Tx::Deferred, [&]() -> Result<void> {
      TRY(conn.exec(m.sql));
      TRY(conn.execute("INSERT INTO schema_migrations (version, name, applied_at_ms) VALUES (?1, ?2, ?3)",
                       m.version, m.name, applied_at_ms));
      // Orphans are refused before this migration commits, so a failed check
      // cannot pass unnoticed on the next open.
      auto orphan = TRY(conn.query_optional("PRAGMA foreign_key_check",
                                             [](Statement& s) { return s.opt_text(0).value_or(""); }));
      if (orphan) {
        return fail(AppError::invalid("migration left orphaned rows in " + *orphan +
                                      "; the pre-migration backup next to the database still has the original"));
      }
      return {};
    });
    if (!one) return one;
    highest = m.version;
  }
  return {};
}

}  // namespace

Result<void> run(Connection& conn, Table table, int64_t applied_at_ms) {
  int64_t recorded = TRY(current_version(conn));
  int64_t newest = newest_version(table);
  if (recorded > newest) {
    return fail(AppError::invalid("database schema version " + std::to_string(recorded) +
                                  " is newer than this app supports (" + std::to_string(newest) +
                                  "); update Tovra"));
  }
  bool pending = std::any_of(table.begin(), table.end(), [&](const Migration& m) { return m.version > recorded; });
  if (!pending) return {};

  int64_t fk_on = TRY(conn.query_row("PRAGMA foreign_keys", [](Statement& s) { return s.int64(0); }));
  if (!fk_on) return apply_pending(conn, table, recorded, applied_at_ms);
  // Rebuilding a table drops the old one, which with foreign keys on would delete
  // or refuse every row that points at it. The switch is a no-op inside a
  // transaction, so it is set here, outside each migration's own transaction;
  // the migration checks for orphans itself before it commits.
  TRY(conn.exec("PRAGMA foreign_keys = OFF;"));
  auto outcome = apply_pending(conn, table, recorded, applied_at_ms);
  auto back_on = conn.exec("PRAGMA foreign_keys = ON;");
  if (!back_on) return back_on;
  (void)kTarget;
  return outcome;
}

}  // namespace tovra::db::migrations

namespace tovra::db {

namespace {
constexpr const char* kTarget = "tovra::db";

std::filesystem::path backup_path(const std::filesystem::path& db_path, bool per_version, int64_t version) {
  if (!per_version) {
    auto p = db_path;
    return p.replace_extension("pre-migrate.bak");
  }
  std::string stem = db_path.stem().string();
  if (stem.empty()) stem = "project";
  return db_path.parent_path() / (stem + ".pre-migrate-" + std::to_string(version) + ".bak");
}

std::optional<int64_t> parse_key(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view digits = s;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

void backup_if_upgrading(Connection& conn, const std::filesystem::path& db_path, migrations::Table table,
                         bool per_version) {
  auto recorded = migrations::current_version(conn);
  if (!recorded) {
    log::warn(kTarget, "could not check pending migrations for " + db_path.string() + ": " +
                           recorded.error().display());
    return;
  }
  int64_t newest = migrations::newest_version(table);
  if (*recorded <= 0 || *recorded >= newest) return;
  int64_t version_for_name = 0;
  if (per_version) version_for_name = migrations::current_version(conn).value_or(0);
  auto dest = backup_path(db_path, per_version, version_for_name);
  auto copied = backup_to(conn, dest);
  if (!copied) {
    log::warn(kTarget, "pre-migration backup failed for " + db_path.string() + ": " + copied.error().display());
    return;
  }
  ::chmod(dest.c_str(), 0600);
  log::info(kTarget, "pre-migration backup written to " + dest.string());
  if (per_version) prune_pre_migrate(db_path);
}

void prune_pre_migrate(const std::filesystem::path& db_path) {
  std::string stem = db_path.stem().string();
  if (stem.empty()) stem = "project";
  const std::string prefix = stem + ".pre-migrate-";
  std::error_code ec;
  std::filesystem::directory_iterator it(db_path.parent_path(), ec);
  if (ec) return;
  std::vector<std::pair<int64_t, std::filesystem::path>> candidates;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = text::to_valid_utf8(it->path().filename().string());
    if (name.size() < prefix.size() + 4 || !name.starts_with(prefix) || !name.ends_with(".bak")) continue;
    auto key = parse_key(std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4));
    if (!key) continue;
    candidates.emplace_back(*key, it->path());
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 3; i < candidates.size(); ++i) {
    std::error_code rm;
    std::filesystem::remove(candidates[i].second, rm);
    if (rm) {
      log::warn(kTarget, "could not remove old pre-migration backup " + candidates[i].second.string() + ": " +
                             rm.message());
    }
  }
}

}  // namespace tovra::db

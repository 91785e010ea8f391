// Schema versions: each database records applied migrations in
// `schema_migrations`; the program carries one ordered table per kind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "db/sqlite.hpp"

namespace tovra::db::migrations {

struct Migration {
  const char* name;
  const char* sql;  // one batch; may hold several statements and comments
  int64_t version;
};

using Table = std::span<const Migration>;

// Creates `schema_migrations` when missing and answers the highest applied version (0 when none).
Result<int64_t> current_version(Connection& conn);
int64_t newest_version(Table table);
// Applies every pending migration in table order, each in its own transaction,
// recording `applied_at_ms`; refuses a database newer than the table.
Result<void> run(Connection& conn, Table table, int64_t applied_at_ms);

}  // namespace tovra::db::migrations

namespace tovra::db {

// Writes the pre-migration copy when the database is about to be upgraded.
// Never fails: problems are logged. With `per_version` the copy is named after the
// version and only the three newest copies are kept.
void backup_if_upgrading(Connection& conn, const std::filesystem::path& db_path, migrations::Table table,
                         bool per_version);
void prune_pre_migrate(const std::filesystem::path& db_path);

}  // namespace tovra::db

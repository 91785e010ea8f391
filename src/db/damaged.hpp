// A control database that SQLite cannot read as a database (not one at all,
// or damaged pages) must not be opened for writing: the migrations and the
// start-up resets would build on it or make the damage worse. It is looked at
// read-only before the application opens it, and a damaged one is copied
// aside and left as it is, so the user can save what can be saved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"

namespace tovra::db {

// SQLite's message when the file at `path` is damaged; none when it is
// missing, empty (a fresh database), readable, or cannot be checked for
// another reason (busy, permissions: opening it reports those).
std::optional<std::string> damage_of(const std::filesystem::path& path);

// Keeps a byte copy of `path` (and of its write-ahead log, when there is one)
// beside it, owner-only; the same damaged content is kept once. Returns the
// copy's path.
Result<std::filesystem::path> keep_damaged_copy(const std::filesystem::path& path);

// Succeeds unless the database at `path` is damaged; then keeps a copy and
// fails with CONTROL_DB_DAMAGED, naming the file and the copy.
Result<void> refuse_damaged(const std::filesystem::path& path);

}  // namespace tovra::db

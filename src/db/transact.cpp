#include "db/transact.hpp"

namespace tovra::db::detail {
namespace {
// One name serves every level: SQLite's ROLLBACK TO and RELEASE act on the
// innermost savepoint of that name, which is always this scope's own.
constexpr const char* kSavepoint = "tovra_tx";
}  // namespace

Result<TxScope> TxScope::open(Connection& conn, Tx mode) {
  if (conn.in_transaction()) {
    TRY(conn.exec(std::string("SAVEPOINT ") + kSavepoint));
    return TxScope(conn, true);
  }
  TRY(conn.exec(mode == Tx::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return TxScope(conn, false);
}

Result<void> TxScope::commit() {
  if (!open_) return fail(AppError::db("transaction already finished", SQLITE_MISUSE));
  auto done = conn_->exec(nested_ ? std::string("RELEASE ") + kSavepoint : std::string("COMMIT"));
  if (!done) {
    rollback();
    return done;
  }
  open_ = false;
  return {};
}

void TxScope::rollback() {
  if (!open_) return;
  open_ = false;
  // SQLite may already have undone the whole transaction after some errors
  // (a full disk, an interrupt); then there is nothing left to undo here.
  if (!conn_->in_transaction()) return;
  if (nested_) {
    (void)conn_->exec(std::string("ROLLBACK TO ") + kSavepoint + "; RELEASE " + kSavepoint);
  } else {
    (void)conn_->exec("ROLLBACK");
  }
}

}  // namespace tovra::db::detail

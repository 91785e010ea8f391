// The one way to run statements all or nothing. Outside a transaction it begins
// one (DEFERRED or IMMEDIATE); inside one it takes a savepoint, so a helper that
// is atomic on its own stays atomic as part of a larger write and its failure
// undoes only its own part. A failed result or an exception rolls back.
#pragma once

#include <type_traits>
#include <utility>

#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::db {

enum class Tx { Deferred, Immediate };

namespace detail {

// An open transaction or savepoint; rolls back on destruction unless committed.
class TxScope {
 public:
  static Result<TxScope> open(Connection& conn, Tx mode);
  TxScope(TxScope&& o) noexcept : conn_(o.conn_), nested_(o.nested_), open_(o.open_) { o.open_ = false; }
  TxScope(const TxScope&) = delete;
  TxScope& operator=(const TxScope&) = delete;
  TxScope& operator=(TxScope&&) = delete;
  ~TxScope() { rollback(); }

  Result<void> commit();
  void rollback();

 private:
  TxScope(Connection& conn, bool nested) : conn_(&conn), nested_(nested), open_(true) {}
  Connection* conn_;
  bool nested_;
  bool open_;
};

}  // namespace detail

// Runs `f()` (returning Result<T>) in a transaction, or in a savepoint of the one
// already open on `conn`; commits (or releases) when it succeeds.
template <class F>
auto transact(Connection& conn, Tx mode, F&& f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  auto scope = detail::TxScope::open(conn, mode);
  if (!scope) return R(fail(std::move(scope).error()));
  R outcome = f();
  if (!outcome) return outcome;  // the scope rolls back
  if (auto committed = scope->commit(); !committed) return R(fail(std::move(committed).error()));
  return outcome;
}

}  // namespace tovra::db

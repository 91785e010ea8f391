#include "db/transact.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra::db {
namespace {

using test::IsErr;
using test::ok;

class Transact : public ::testing::Test {
 protected:
  void SetUp() override {
    conn = ok(Connection::open(dir.path() / "t.db"));
    ok(conn.exec("CREATE TABLE t (v TEXT NOT NULL)"));
  }
  Result<void> add(const std::string& v) {
    TRY(conn.execute("INSERT INTO t (v) VALUES (?1)", v));
    return {};
  }
  std::vector<std::string> rows() {
    return ok(conn.query_all("SELECT v FROM t ORDER BY rowid", [](Statement& s) { return s.text(0); }));
  }
  // What another connection sees: only committed rows.
  int64_t committed_count() {
    auto other = ok(Connection::open(dir.path() / "t.db"));
    return ok(other.query_row("SELECT COUNT(*) FROM t", [](Statement& s) { return s.int64(0); }));
  }

  test::TempDir dir;
  Connection conn;
};

TEST_F(Transact, CommitsAndReturnsTheValue) {
  for (Tx mode : {Tx::Deferred, Tx::Immediate}) {
    auto n = ok(transact(conn, mode, [&]() -> Result<int> {
      TRY(add("a"));
      EXPECT_TRUE(conn.in_transaction());
      return 7;
    }));
    EXPECT_EQ(n, 7);
    EXPECT_FALSE(conn.in_transaction());
  }
  EXPECT_EQ(committed_count(), 2);
}

TEST_F(Transact, AFailureRollsEverythingBack) {
  auto r = transact(conn, Tx::Immediate, [&]() -> Result<void> {
    TRY(add("a"));
    return fail(AppError::invalid("stop here"));
  });
  EXPECT_THAT(r, IsErr("INVALID", "stop here"));
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_TRUE(rows().empty());

  // A failing statement rolls back what came before it.
  auto bad = transact(conn, Tx::Deferred, [&]() -> Result<void> {
    TRY(add("b"));
    TRY(conn.exec("INSERT INTO t (v) VALUES (NULL)"));
    return {};
  });
  EXPECT_FALSE(bad.has_value());
  EXPECT_TRUE(rows().empty());
}

TEST_F(Transact, AnExceptionRollsBackAndPropagates) {
  EXPECT_THROW((void)transact(conn, Tx::Immediate,
                              [&]() -> Result<void> {
                                ok(add("a"));
                                throw std::runtime_error("boom");
                              }),
               std::runtime_error);
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_TRUE(rows().empty());
}

TEST_F(Transact, NestedFailureUndoesOnlyTheInnerPart) {
  ok(transact(conn, Tx::Immediate, [&]() -> Result<void> {
    TRY(add("outer-before"));
    auto inner = transact(conn, Tx::Immediate, [&]() -> Result<void> {
      TRY(add("inner"));
      return fail(AppError::invalid("inner refused"));
    });
    EXPECT_THAT(inner, IsErr("INVALID", "inner refused"));
    EXPECT_TRUE(conn.in_transaction());  // the outer transaction is still open
    // A nested success joins the outer transaction: nothing is visible yet.
    TRY(transact(conn, Tx::Deferred, [&] { return add("inner-kept"); }));
    EXPECT_EQ(committed_count(), 0);
    TRY(add("outer-after"));
    return {};
  }));
  EXPECT_EQ(rows(), (std::vector<std::string>{"outer-before", "inner-kept", "outer-after"}));
  EXPECT_EQ(committed_count(), 3);
}

TEST_F(Transact, OuterFailureUndoesAReleasedInnerPart) {
  auto r = transact(conn, Tx::Deferred, [&]() -> Result<void> {
    TRY(transact(conn, Tx::Immediate, [&] {
      return transact(conn, Tx::Immediate, [&] { return add("deepest"); });
    }));
    return fail(AppError::invalid("outer refused"));
  });
  EXPECT_THAT(r, IsErr("INVALID", "outer refused"));
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_TRUE(rows().empty());
}

TEST_F(Transact, ImmediateTakesTheWriteLockAtTheStart) {
  auto other = ok(Connection::open(dir.path() / "t.db"));
  ok(other.exec("PRAGMA busy_timeout = 0"));
  ok(transact(conn, Tx::Immediate, [&]() -> Result<void> {
    // No write has happened yet, and still another writer is kept out.
    auto refused = transact(other, Tx::Immediate, [] { return Result<void>{}; });
    EXPECT_FALSE(refused.has_value());
    EXPECT_FALSE(other.in_transaction());
    return {};
  }));
}

}  // namespace
}  // namespace tovra::db

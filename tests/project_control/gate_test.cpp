#include "project_control/gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "helpers.hpp"
#include "project_control/claim.hpp"
#include "db/control_db.hpp"
#include "support/result.hpp"
#include "db/lock_order.hpp"

namespace tovra::project_control {
namespace {

using db::ControlDb;
namespace lock_order = db::lock_order;
using test::ok;

using namespace std::chrono_literals;

// Each change reads a counter, waits, and writes it back plus one while holding the
// gate; without the gate the two threads would lose updates and overlap.
TEST(ProjectControlGate, TwoThreadsNeverInterleaveUnderOneGate) {
  test::ControlFixture f;
  ControlDb control(std::move(f.conn));
  {
    control.read([&](db::Connection& c) {
      ok(c.exec("CREATE TABLE counter (n INTEGER); INSERT INTO counter VALUES (0);"));
    });
  }
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  auto change = [&] {
    for (int i = 0; i < 20; ++i) {
      auto held = gate("p1")->lock();
      if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
      int64_t n = 0;
      {
        control.read([&](db::Connection& c) {
          ASSERT_TRUE(check_current(c, "p1").has_value());
          n = ok(c.query_row("SELECT n FROM counter", [](db::Statement& s) { return s.int64(0); }));
        });
      }
      std::this_thread::sleep_for(200us);
      {
        control.read([&](db::Connection& c) {
          ok(c.execute("UPDATE counter SET n=?1", n + 1));
        });
      }
      inside.fetch_sub(1);
    }
  };
  std::thread a(change), b(change);
  a.join();
  b.join();
  control.read([&](db::Connection& c) {
    EXPECT_EQ(ok(c.query_row("SELECT n FROM counter", [](db::Statement& s) { return s.int64(0); })), 40);
    EXPECT_EQ(overlaps.load(), 0);
  });
}

TEST(ProjectControlGate, DifferentProjectsDoNotWaitAndSameIdSharesOneGate) {
  EXPECT_EQ(gate("same").get(), gate("same").get());
  auto held = gate("a")->lock();
  std::atomic<bool> got{false};
  std::thread([&] {
    auto other = gate("b")->lock();
    got = true;
  }).join();
  EXPECT_TRUE(got);
}

TEST(ProjectControlGate, AChangeThatFailsWhileHoldingTheGateLeavesItUsable) {
  try {
    auto held = gate("p-fail")->lock();
    throw std::runtime_error("change failed");
  } catch (const std::runtime_error&) {
  }
  std::atomic<bool> got{false};
  std::thread([&] {
    auto again = gate("p-fail")->lock();
    got = true;
  }).join();
  EXPECT_TRUE(got);
}

TEST(ProjectControlLockOrder, ReverseOrderIsAViolation) {
  using lock_order::Level;
  EXPECT_FALSE(lock_order::violation(Level::Gate));
  {
    lock_order::Held control(Level::ControlDb);
    EXPECT_TRUE(lock_order::violation(Level::Gate));
    EXPECT_TRUE(lock_order::violation(Level::ControlDb));  // not re-entrant
    EXPECT_FALSE(lock_order::violation(Level::ProjectHandle));
    {
      lock_order::Held project(Level::ProjectHandle);
      EXPECT_TRUE(lock_order::violation(Level::ControlDb));
    }
  }
  lock_order::Held g(Level::Gate);
  EXPECT_FALSE(lock_order::violation(Level::ControlDb));
  EXPECT_EQ(lock_order::held_count(Level::Gate), 1);
}

TEST(ProjectControlLockOrder, GateAndControlLocksRegisterTheirLevels) {
  test::ControlFixture f;
  ControlDb control(std::move(f.conn));
  {
    auto g = gate("p1")->lock();
    control.read([&](db::Connection&) {
      EXPECT_EQ(lock_order::held_count(lock_order::Level::Gate), 1);
      EXPECT_EQ(lock_order::held_count(lock_order::Level::ControlDb), 1);
      EXPECT_TRUE(lock_order::violation(lock_order::Level::Gate));
    });
    EXPECT_EQ(lock_order::held_count(lock_order::Level::ControlDb), 0);
    // A write holds the same level while its transaction is open.
    ok(control.write([&](db::Connection& c) -> Result<void> {
      EXPECT_EQ(lock_order::held_count(lock_order::Level::ControlDb), 1);
      EXPECT_TRUE(c.in_transaction());
      return {};
    }));
    EXPECT_EQ(lock_order::held_count(lock_order::Level::ControlDb), 0);
  }
  EXPECT_EQ(lock_order::held_count(lock_order::Level::Gate), 0);
}

#ifndef NDEBUG
TEST(ProjectControlLockOrderDeathTest, DebugBuildsStopOnReverseOrder) {
  test::ControlFixture f;
  ControlDb control(std::move(f.conn));
  EXPECT_DEATH(
      {
        control.read([&](db::Connection&) { auto g = gate("p1")->lock(); });
      },
      "");
}
#endif

}  // namespace
}  // namespace tovra::project_control

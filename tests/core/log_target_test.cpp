#include "log.hpp"

#include <gtest/gtest.h>

namespace tovra::log {
namespace {

// The form is checked while compiling: `log::warn("app::queue", …)` does not build.
static_assert(Target::valid("tovra"));
static_assert(Target::valid("tovra::queue"));
static_assert(Target::valid("tovra::analysis::preview"));
static_assert(Target::valid("tovra::render::ffmpeg"));
static_assert(Target::valid("tovra::app_update"));
static_assert(!Target::valid(""));
static_assert(!Target::valid("app_lib::queue"));
static_assert(!Target::valid("bundle"));
static_assert(!Target::valid("tovra::"));
static_assert(!Target::valid("tovra::Queue"));
static_assert(!Target::valid("tovra:queue"));
static_assert(!Target::valid("tovra::queue::"));
static_assert(!Target::valid("tovra::mcp: "));
static_assert(!Target::valid("tovrax::queue"));

TEST(LogTarget, TheTargetIsWrittenBetweenTheTimeAndTheLevel) {
  std::string seen;
  set_observer([&](Level, const std::string& line) { seen = line; });
  warn("tovra::queue", "hello");
  set_observer({});
  EXPECT_NE(seen.find("][tovra::queue][WARN] hello"), std::string::npos) << seen;
}

}  // namespace
}  // namespace tovra::log

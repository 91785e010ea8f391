#include "ai_provider/scope.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace tovra::ai_provider {
namespace {

TEST(ProjectScope, NestsAndRestoresTheOuterProject) {
  EXPECT_EQ(project(), std::nullopt);
  with_project("A", [] {
    EXPECT_EQ(project(), "A");
    with_project("B", [] {
      EXPECT_EQ(project(), "B");
      EXPECT_EQ(run_ref(), "project:B");
    });
    EXPECT_EQ(project(), "A");
    // No project clears the scope while f runs.
    with_project(std::nullopt, [] {
      EXPECT_EQ(project(), std::nullopt);
      EXPECT_EQ(run_ref(), std::nullopt);
    });
    EXPECT_EQ(project(), "A");
  });
  EXPECT_EQ(project(), std::nullopt);
}

TEST(ProjectScope, RestoredWhenFThrowsAndNotSharedWithOtherThreads) {
  with_project("outer", [] {
    EXPECT_THROW(with_project("inner", []() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(project(), "outer");
    std::optional<std::string> seen = "unset";
    std::thread([&] { seen = project(); }).join();
    EXPECT_EQ(seen, std::nullopt);
  });
  EXPECT_EQ(with_project("p", [] { return 7; }), 7);
}

}  // namespace
}  // namespace tovra::ai_provider

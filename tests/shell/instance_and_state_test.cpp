#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../support/temp_dir.hpp"
#include "shell/files.hpp"
#include "shell/single_instance.hpp"
#include "shell/window_state.hpp"

namespace tovra::shell {
namespace {

TEST(SingleInstance, SecondLaunchAsksTheFirstAndTheLockPassesOnAtExit) {
  test::TempDir dir;
  std::atomic<int> shown{0};
  auto first = SingleInstance::acquire(dir.path() / "run", [&] { ++shown; });
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(first->primary);
  struct stat info{};
  ASSERT_EQ(::stat((dir.path() / "run" / "instance.sock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  for (int launch = 1; launch <= 2; ++launch) {
    auto second = SingleInstance::acquire(dir.path() / "run", [] {});
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->primary);
    for (int i = 0; i < 100 && shown < launch; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(shown.load(), launch);
  }

  first->primary.reset();
  auto next = SingleInstance::acquire(dir.path() / "run", [] {});
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->primary);
}

TEST(WindowState, RoundTripKeepsOtherWindowsAndRaisesSmallSizes) {
  test::TempDir dir;
  auto file = dir.path() / "config" / kWindowStateFile;
  EXPECT_FALSE(load_window_state(file, "main").has_value());
  test::write_file(file, R"({"other":{"width":5}})");
  WindowState state;
  state.width = 1300;
  state.height = 900;
  state.x = -20;
  state.y = 40;
  state.maximized = true;
  ASSERT_TRUE(save_window_state(file, "main", state));
  auto loaded = load_window_state(file, "main");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->width, 1300);
  EXPECT_EQ(loaded->height, 900);
  EXPECT_EQ(loaded->x, -20);
  EXPECT_EQ(loaded->y, 40);
  EXPECT_TRUE(loaded->maximized);
  EXPECT_TRUE(load_window_state(file, "other").has_value());
  EXPECT_EQ(load_window_state(file, "other")->width, kMainWindowMinWidth);

  test::write_file(file, "{not json");
  EXPECT_FALSE(load_window_state(file, "main").has_value());
  test::write_file(file, R"({"main":{"width":"wide","height":1e300,"maximized":1}})");
  auto odd = load_window_state(file, "main");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->width, kMainWindowWidth);
  EXPECT_EQ(odd->height, kMainWindowHeight);
  EXPECT_FALSE(odd->maximized);
}

TEST(ShellFiles, PortFileReadsOnlyAValidPortAndIsOwnerOnly) {
  test::TempDir dir;
  auto file = dir.path() / "data" / "shell-port";
  EXPECT_FALSE(read_port_file(file).has_value());
  ASSERT_TRUE(write_port_file(file, 43123));
  EXPECT_EQ(read_port_file(file), 43123);
  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  for (const char* bad : {"0", "65536", "12ab", "-5", ""}) {
    test::write_file(file, bad);
    EXPECT_FALSE(read_port_file(file).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tovra::shell

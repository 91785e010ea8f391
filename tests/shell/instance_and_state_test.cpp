#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
  auto first = SingleInstance::acquire(dir.path() / "run", dir.path() / "run", [&] { ++shown; });
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(first->primary);
  struct stat info{};
  ASSERT_EQ(::stat((dir.path() / "run" / "instance.sock").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  for (int launch = 1; launch <= 2; ++launch) {
    auto second = SingleInstance::acquire(dir.path() / "run", dir.path() / "run", [] {});
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->primary);
    for (int i = 0; i < 100 && shown < launch; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(shown.load(), launch);
  }

  first->primary.reset();
  auto next = SingleInstance::acquire(dir.path() / "run", dir.path() / "run", [] {});
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->primary);
}

// The lock is the data folder's: a launch with another runtime folder is
// still a second launch, finds the first one's socket through the lock file
// and asks it to show itself.
TEST(SingleInstance, LockBelongsToTheDataFolderNotTheRuntimeFolder) {
  test::TempDir dir;
  const auto data = dir.path() / "data";
  std::atomic<int> shown{0};
  auto first = SingleInstance::acquire(data, dir.path() / "run-a", [&] { ++shown; });
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(first->primary);

  auto second = SingleInstance::acquire(data, dir.path() / "run-b", [] {});
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_FALSE(second->primary);
  EXPECT_TRUE(second->first_answered);
  for (int i = 0; i < 100 && shown < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(shown.load(), 1);

  // Another data folder with the same runtime folder is a first launch of its
  // own, and its socket does not replace the first one's.
  auto other = SingleInstance::acquire(dir.path() / "other-data", dir.path() / "run-a", [] {});
  ASSERT_TRUE(other) << other.error().display();
  EXPECT_TRUE(other->primary);
  auto again = SingleInstance::acquire(data, dir.path() / "run-c", [] {});
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->primary);
  EXPECT_TRUE(again->first_answered);
  EXPECT_NE(SingleInstance::socket_path(data, dir.path() / "run-a"),
            SingleInstance::socket_path(dir.path() / "other-data", dir.path() / "run-a"));
}

// A holder of the lock that cannot be asked (it never recorded a socket) makes
// a second launch that was not answered: the caller refuses to start.
TEST(SingleInstance, UnansweredSecondLaunchIsToldSo) {
  test::TempDir dir;
  const auto data = dir.path() / "data";
  std::filesystem::create_directories(data);
  int held = ::open((data / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  auto second = SingleInstance::acquire(data, dir.path() / "run", [] {});
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_FALSE(second->primary);
  EXPECT_FALSE(second->first_answered);
  ::close(held);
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

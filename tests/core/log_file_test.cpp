#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "../support/temp_dir.hpp"
#include "log.hpp"

namespace tovra::log {
namespace {

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The log names the user's folders and projects: owner-only whatever the
// umask, when it is created, when an older wider file is reopened, and after
// a rotation.
TEST(LogFile, CreatedReopenedAndRotatedOwnerOnly) {
  test::TempDir dir;
  const auto file = dir.path() / "logs" / "tovra.log";
  const mode_t old_mask = ::umask(0);
  ASSERT_TRUE(set_file(file, 400, 2));
  set_stdout(false);
  info("tovra::test", "first line");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);

  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  ASSERT_TRUE(set_file(file, 400, 2));
  EXPECT_EQ(mode_of(file), 0600u);

  for (int i = 0; i < 20; ++i) info("tovra::test", std::string(60, 'x'));
  ::umask(old_mask);
  set_stdout(true);
  ASSERT_TRUE(std::filesystem::exists(file.string() + ".1"));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.string() + ".1"), 0600u);
}

}  // namespace
}  // namespace tovra::log

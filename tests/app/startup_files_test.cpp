// The real program's start-up with the files it finds in its folders: a
// damaged control database, an empty one, and folders and a log file made
// wider than the owner's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "app/run_binary.hpp"
#include "app/running_app.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(StartupFiles, DamagedControlDatabaseIsNamedCopiedAndLeftUntouched) {
  test::TempDir home;
  const auto data = home.path() / ".local/share/app.tovra.desktop";
  const auto control = data / "control.sqlite3";
  test::write_file(control, std::string(8192, 'g'));
  ASSERT_EQ(::chmod(control.c_str(), 0644), 0);

  auto run = test::run_tovra({}, {{"HOME", home.path().string()},
                                  {"XDG_RUNTIME_DIR", (home.path() / "run").string()},
                                  {"TOVRA_NO_UPDATE", "1"}});
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("CONTROL_DB_DAMAGED: the control database " + control.string() + " is damaged"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("it was left untouched, and a copy was kept at " + control.string() + ".damaged-"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(bytes_of(control), std::string(8192, 'g'));
  EXPECT_EQ(mode_of(control), 0644u);
  int copies = 0;
  for (const auto& e : fs::directory_iterator(data)) {
    if (!e.path().filename().string().starts_with("control.sqlite3.damaged-")) continue;
    ++copies;
    EXPECT_EQ(bytes_of(e.path()), std::string(8192, 'g'));
  }
  EXPECT_EQ(copies, 1);
}

// An empty file is a fresh database; folders found open to others are
// narrowed, and the log file is the owner's alone.
TEST(StartupFiles, EmptyDatabaseStartsFreshAndFoldersAndLogAreNarrowed) {
  test::TempDir home;
  const auto data = home.path() / ".local/share/app.tovra.desktop";
  const auto logs = home.path() / ".local/state/app.tovra.desktop/logs";
  test::write_file(data / "control.sqlite3", "");
  test::write_file(logs / "tovra.log", "an older line\n");
  ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(logs.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((logs / "tovra.log").c_str(), 0644), 0);

  test::RunningApp app(home.path(), {{"XDG_RUNTIME_DIR", (home.path() / "run").string()}});
  ASSERT_TRUE(app.wait_for("mcp: listening on 127.0.0.1:")) << app.output();
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(logs), 0700u);
  EXPECT_EQ(mode_of(logs / "tovra.log"), 0600u);
  EXPECT_GT(fs::file_size(data / "control.sqlite3"), 0u);
  EXPECT_NE(app.output().find("narrowed to the owner alone"), std::string::npos) << app.output();
  EXPECT_EQ(app.stop(SIGTERM), 0) << app.output();
}

}  // namespace
}  // namespace tovra

#include "durable_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "../support/temp_dir.hpp"
#include "env.hpp"
#include "log.hpp"
#include "process/watched.hpp"

namespace tovra::durable_file {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DurableFile, WriteReplacesWholeContentAndLeavesNoTemporary) {
  TempDir dir;
  auto dest = dir.path() / "index.json";
  ASSERT_TRUE(write(dest, "first version, long"));
  ASSERT_TRUE(write(dest, "second"));
  EXPECT_EQ(read_file(dest), "second");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"index.json"});
}

TEST(DurableFile, WriteOfBareNameUsesCurrentFolder) {
  TempDir dir;
  auto old = fs::current_path();
  fs::current_path(dir.path());
  auto r = write("bare.txt", "x");
  fs::current_path(old);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(read_file(dir.path() / "bare.txt"), "x");
}

TEST(DurableFile, WriteIntoMissingFolderFailsWithSystemError) {
  TempDir dir;
  auto r = write(dir.path() / "nope" / "a.json", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().io_code(), std::errc::no_such_file_or_directory);
}

TEST(DurableFile, CopyReplacesAndKeepsMode) {
  TempDir dir;
  write_file(dir.path() / "src.sh", "#!/bin/sh\n");
  fs::permissions(dir.path() / "src.sh", fs::perms(0750));
  write_file(dir.path() / "dst.sh", "old");
  ASSERT_TRUE(durable_file::copy(dir.path() / "src.sh", dir.path() / "dst.sh"));
  EXPECT_EQ(read_file(dir.path() / "dst.sh"), "#!/bin/sh\n");
  EXPECT_EQ(fs::status(dir.path() / "dst.sh").permissions() & fs::perms::all, fs::perms(0750));
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
  auto missing = durable_file::copy(dir.path() / "none", dir.path() / "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(names_in(dir.path()).size(), 2u);
}

TEST(DurableFile, LinkNewNeverOverwrites) {
  TempDir dir;
  write_file(dir.path() / "a", "A");
  write_file(dir.path() / "b", "B");
  auto r = link_new(dir.path() / "a", dir.path() / "b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().io_code(), std::errc::file_exists);
  EXPECT_EQ(read_file(dir.path() / "b"), "B");
  auto made = link_new(dir.path() / "a", dir.path() / "c");
  ASSERT_TRUE(made);
  EXPECT_FALSE(*made);  // hard link
  EXPECT_EQ(fs::hard_link_count(dir.path() / "a"), 2u);
}

TEST(DurableFile, LinkNewAcrossFileSystemsCopiesAndNeverOverwrites) {
  TempDir dir;
  std::string shm_templ = "/dev/shm/tovra-test-XXXXXX";
  if (!fs::is_directory("/dev/shm") || !::mkdtemp(shm_templ.data())) GTEST_SKIP() << "no /dev/shm";
  fs::path other(shm_templ);
  struct stat a {}, b {};
  ::stat(dir.path().c_str(), &a);
  ::stat(other.c_str(), &b);
  if (a.st_dev == b.st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "same file system";
  }
  std::vector<std::string> lines;
  log::set_observer([&](log::Level, const std::string& line) { lines.push_back(line); });
  write_file(other / "src.mp4", "media");
  auto r = link_new(other / "src.mp4", dir.path() / "dst.mp4");
  write_file(dir.path() / "taken.mp4", "keep");
  auto taken = link_new(other / "src.mp4", dir.path() / "taken.mp4");
  log::set_observer(nullptr);
  fs::remove_all(other);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(*r);
  EXPECT_EQ(read_file(dir.path() / "dst.mp4"), "media");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("no hard link for " + (dir.path() / "dst.mp4").string() + " ("), std::string::npos);
  EXPECT_NE(lines.front().find("); copying instead"), std::string::npos);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().io_code(), std::errc::file_exists);
  EXPECT_EQ(read_file(dir.path() / "taken.mp4"), "keep");
}

TEST(DurableFile, VersionedSiblingSplitsAtLastDot) {
  EXPECT_EQ(versioned_sibling("/x/clip.mp4", 2), fs::path("/x/clip-v2.mp4"));
  EXPECT_EQ(versioned_sibling("notes", 3), fs::path("notes-v3"));
  EXPECT_EQ(versioned_sibling("archive.tar.gz", 2), fs::path("archive.tar-v2.gz"));
  EXPECT_EQ(versioned_sibling("/x/.hidden", 2), fs::path("/x/-v2.hidden"));
  EXPECT_EQ(versioned_sibling(".config.json", 4), fs::path(".config-v4.json"));
}

TEST(DurableFile, StagedOutputNamesAndDropRemovesTemporary) {
  TempDir dir;
  fs::path temp;
  {
    auto staged = StagedOutput::create(dir.path() / "master.mp4");
    ASSERT_TRUE(staged);
    temp = staged->temp();
    const std::string name = temp.filename().string();
    EXPECT_EQ(name.rfind(".tovra-", 0), 0u);
    EXPECT_TRUE(name.ends_with(".part.mp4")) << name;
    EXPECT_TRUE(fs::exists(temp));
    write_file(temp, "partial");
  }
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DurableFile, WriteOrVersionPublishesAtDestinationWhenAllowed) {
  TempDir dir;
  write_file(dir.path() / "clip.srt", "old");
  auto r = write_or_version(dir.path() / "clip.srt", "new");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, dir.path() / "clip.srt");
  EXPECT_EQ(read_file(dir.path() / "clip.srt"), "new");
  EXPECT_EQ(names_in(dir.path()).size(), 1u);
}

TEST(DurableFile, NonPermissionFailureTriesNoVersionedName) {
  TempDir dir;
  fs::create_directory(dir.path() / "clip.mp4");  // a folder in the way: rename fails with EISDIR
  fs::create_directory(dir.path() / "clip.mp4" / "inside");
  auto r = write_or_version(dir.path() / "clip.mp4", "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().io_code(), std::errc::permission_denied);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"clip.mp4"});
}

// The permission cases need a user that cannot replace root's files, so the
// test binary runs these cases again as nobody. CI runs as root.
bool run_unprivileged(const std::string& filter, const fs::path& dir) {
  process::Command c("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                 fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + filter});
  c.set_env("TOVRA_UNPRIVILEGED_DIR", dir.string());
  auto r = liveness::output_watched(c, std::chrono::seconds(60), [] { return false; });
  if (!r) return false;
  if (liveness::exit_code(r->status) != 0) ADD_FAILURE() << r->stdout_bytes << r->stderr_tail;
  return r->stdout_bytes.find("[  PASSED  ] 1 test") != std::string::npos;
}

class DurableFilePermission : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up files nobody may replace";
    fs::permissions(dir_.path(), fs::perms(01777));  // sticky: only owners replace their names
  }
  TempDir dir_;
};

TEST_F(DurableFilePermission, PublishFallsBackToNextFreeVersionedName) {
  write_file(dir_.path() / "clip.mp4", "root's");
  write_file(dir_.path() / "clip-v2.mp4", "root's too");
  if (!run_unprivileged("DurableFileAsNobody.PublishVersioned", dir_.path())) GTEST_SKIP() << "setpriv unavailable";
  EXPECT_EQ(read_file(dir_.path() / "clip.mp4"), "root's");
  EXPECT_EQ(read_file(dir_.path() / "clip-v2.mp4"), "root's too");
  EXPECT_EQ(read_file(dir_.path() / "clip-v3.mp4"), "rendered");
  EXPECT_EQ(names_in(dir_.path()).size(), 3u);
}

TEST_F(DurableFilePermission, AllVersionedNamesTakenGivesFirstPermissionError) {
  write_file(dir_.path() / "clip.mp4", "root's");
  for (int n = 2; n <= 99; ++n) write_file(versioned_sibling(dir_.path() / "clip.mp4", n), "x");
  if (!run_unprivileged("DurableFileAsNobody.PublishExhausted", dir_.path())) GTEST_SKIP() << "setpriv unavailable";
  EXPECT_EQ(names_in(dir_.path()).size(), 99u);  // no stray temporary
}

TEST_F(DurableFilePermission, WriteIntoReadOnlyFolderFailsAndLeavesNothing) {
  fs::create_directory(dir_.path() / "ro");
  fs::permissions(dir_.path() / "ro", fs::perms(0555));
  if (!run_unprivileged("DurableFileAsNobody.WriteReadOnly", dir_.path())) GTEST_SKIP() << "setpriv unavailable";
  EXPECT_TRUE(fs::is_empty(dir_.path() / "ro"));
}

class DurableFileAsNobody : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = env::get("TOVRA_UNPRIVILEGED_DIR");
    if (!d || ::geteuid() == 0) GTEST_SKIP() << "runs only inside the unprivileged re-run";
    dir_ = *d;
  }
  fs::path dir_;
};

TEST_F(DurableFileAsNobody, PublishVersioned) {
  auto r = write_or_version(dir_ / "clip.mp4", "rendered");
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, dir_ / "clip-v3.mp4");
}

TEST_F(DurableFileAsNobody, PublishExhausted) {
  auto r = write_or_version(dir_ / "clip.mp4", "rendered");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().io_code() == std::errc::operation_not_permitted ||
              r.error().io_code() == std::errc::permission_denied);
}

TEST_F(DurableFileAsNobody, WriteReadOnly) {
  auto r = write(dir_ / "ro" / "a.json", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().io_code(), std::errc::permission_denied);
}

}  // namespace
}  // namespace tovra::durable_file

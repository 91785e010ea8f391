#include "drop_import/copy.hpp"

#include <sys/mount.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "drop_import/place.hpp"

namespace tovra::drop_import {
namespace {

namespace fs = std::filesystem;

std::string bytes(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 13);
  return s;
}

std::vector<std::string> partial_files(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().native().ends_with(".tovra-part")) out.push_back(e.path().filename());
  return out;
}

struct Run {
  std::vector<DropCopyProgress> calls;
  Result<DropCopyReport> report = fail(AppError::other("not run"));
};

Run run_copy(const fs::path& folder, bool created, const std::vector<std::string>& paths) {
  Run run;
  run.report = copy_into(folder, created, paths, [&](const DropCopyProgress& p) { run.calls.push_back(p); });
  return run;
}

class DropCopy : public ::testing::Test {
 protected:
  void TearDown() override {
    testing::set_before_place_hook(nullptr);
    testing::force_place_method(testing::PlaceMethod::Best);
  }
  test::TempDir dir;
  fs::path src = dir.path() / "desk";
  fs::path dst = dir.path() / "footage";
};

TEST_F(DropCopy, CopiesWithProgressAndReportsEveryFile) {
  const std::string big = bytes(9 * 1024 * 1024 + 5, 'a');  // three 4 MiB steps
  test::write_file(src / "big.mov", big);
  test::write_file(src / "small.wav", "tiny");
  test::write_file(dst / "already.mov", "in place");
  fs::create_directories(src / "folder");
  const std::vector<std::string> paths = {(src / "folder").string(), (src / "big.mov").string(),
                                          (src / "gone.mov").string(), (dst / "already.mov").string(),
                                          (src / "small.wav").string()};

  auto run = run_copy(dst, false, paths);
  ASSERT_TRUE(run.report) << run.report.error().display();
  const auto& r = *run.report;
  EXPECT_EQ(r.folder, dst.string());
  EXPECT_FALSE(r.created);
  EXPECT_EQ(r.copied, (std::vector<CopiedFile>{{paths[1], (dst / "big.mov").string()},
                                               {paths[4], (dst / "small.wav").string()}}));
  EXPECT_EQ(r.failed, (std::vector<NotCopied>{{paths[2], "ไม่พบไฟล์นี้แล้ว"}}));
  EXPECT_EQ(r.skipped, (std::vector<NotCopied>{{paths[3], "อยู่ในโฟลเดอร์นี้อยู่แล้ว"}}));
  EXPECT_EQ(test::read_file(dst / "big.mov"), big);
  EXPECT_EQ(test::read_file(dst / "small.wav"), "tiny");
  EXPECT_TRUE(partial_files(dst).empty());
  EXPECT_TRUE(fs::exists(src / "big.mov"));  // the dropped file stays

  // The folder is not counted; the missing file adds nothing to the total,
  // the skipped one its 8 bytes, which the counter then never reaches.
  const uint64_t total = big.size() + 4 + 8;
  const uint64_t n = big.size();
  const std::vector<DropCopyProgress> want = {
      {"big.mov", 0, 4, 0, total},
      {"big.mov", 0, 4, 4 * 1024 * 1024, total},
      {"big.mov", 0, 4, 8 * 1024 * 1024, total},
      {"big.mov", 0, 4, n, total},
      {"small.wav", 3, 4, n, total},
      {"small.wav", 3, 4, n + 4, total},
  };
  EXPECT_EQ(run.calls, want);
}

TEST_F(DropCopy, SameFileIsSkippedAndOtherFilesOfItsNameAreNumbered) {
  test::write_file(src / "clip.mov", "first");
  fs::create_directories(dst);
  const std::string clip = (src / "clip.mov").string();
  ASSERT_EQ(run_copy(dst, false, {clip}).report->copied.size(), 1u);

  auto again = run_copy(dst, false, {clip});
  EXPECT_EQ(again.report->skipped, (std::vector<NotCopied>{{clip, "มีไฟล์นี้อยู่แล้ว"}}));
  EXPECT_TRUE(again.calls.empty());

  test::write_file(src / "clip.mov", "second");
  EXPECT_EQ(run_copy(dst, false, {clip}).report->copied.at(0).to, (dst / "clip (2).mov").string());
  test::write_file(src / "clip.mov", "third!");
  EXPECT_EQ(run_copy(dst, false, {clip}).report->copied.at(0).to, (dst / "clip (3).mov").string());
  EXPECT_EQ(test::read_file(dst / "clip.mov"), "first");
}

TEST_F(DropCopy, LargeFilesWithSameHeadAndTailButDifferentMiddlesAreBothKept) {
  std::string a = bytes(3 * 1024 * 1024, 'q'), b = a;
  b[b.size() / 2] ^= 1;
  test::write_file(src / "one/take.mov", a);
  test::write_file(src / "two/take.mov", b);
  fs::create_directories(dst);
  auto run = run_copy(dst, false, {(src / "one/take.mov").string(), (src / "two/take.mov").string()});
  ASSERT_EQ(run.report->copied.size(), 2u);
  EXPECT_EQ(run.report->copied[1].to, (dst / "take (2).mov").string());
  EXPECT_EQ(test::read_file(dst / "take (2).mov"), b);
}

TEST_F(DropCopy, EmptyFileIsCopied) {
  test::write_file(src / "empty.srt", "");
  fs::create_directories(dst);
  auto run = run_copy(dst, false, {(src / "empty.srt").string()});
  ASSERT_EQ(run.report->copied.size(), 1u);
  EXPECT_TRUE(fs::is_regular_file(dst / "empty.srt"));
  EXPECT_EQ(fs::file_size(dst / "empty.srt"), 0u);
  EXPECT_EQ(run.calls, (std::vector<DropCopyProgress>{{"empty.srt", 0, 1, 0, 0}}));
}

TEST_F(DropCopy, NewFolderThatReceivedNothingIsRemoved) {
  fs::path made = dst / "Tovra" / "clip-2026";
  auto run = run_copy(made, true, {(src / "gone.mov").string()});
  ASSERT_TRUE(run.report);
  EXPECT_FALSE(run.report->created);
  EXPECT_EQ(run.report->folder, made.string());
  EXPECT_FALSE(fs::exists(made));

  test::write_file(src / "a.mov", "a");
  run = run_copy(made, true, {(src / "a.mov").string()});
  EXPECT_TRUE(run.report->created);
  EXPECT_TRUE(fs::exists(made / "a.mov"));
}

TEST_F(DropCopy, UnusableFolderFailsTheRun) {
  auto missing = run_copy(dst / "nope", false, {});
  ASSERT_FALSE(missing.report);
  EXPECT_EQ(missing.report.error().display(), "not found: โฟลเดอร์ของโปรเจกต์ " + (dst / "nope").string());

  test::write_file(dir.path() / "file", "x");
  auto blocked = run_copy(dir.path() / "file" / "sub", true, {});
  ASSERT_FALSE(blocked.report);
  EXPECT_EQ(blocked.report.error().kind(), AppError::Kind::Other);
  EXPECT_TRUE(blocked.report.error().text().starts_with("สร้างโฟลเดอร์ไม่ได้: " + (dir.path() / "file" / "sub").string() + " ("))
      << blocked.report.error().text();
}

TEST_F(DropCopy, SweepsOnlyPartialFilesOlderThanADay) {
  fs::create_directories(dst);
  const auto now = ::time(nullptr);
  auto aged = [&](const std::string& name, time_t mtime) {
    test::write_file(dst / name, "p");
    struct utimbuf t {mtime, mtime};
    ::utime((dst / name).c_str(), &t);
  };
  aged("old.mov.0123456789ab.tovra-part", now - 86'400 - 60);
  aged("young.mov.0123456789ab.tovra-part", now - 3600);
  aged("future.mov.0123456789ab.tovra-part", now + 3600);
  aged("old.mov", now - 10 * 86'400);
  fs::create_symlink(dst / "old.mov", dst / "link.tovra-part");
  fs::create_directory(dst / "dir.tovra-part");

  ASSERT_TRUE(run_copy(dst, false, {}).report);
  EXPECT_FALSE(fs::exists(dst / "old.mov.0123456789ab.tovra-part"));
  for (const char* stays : {"young.mov.0123456789ab.tovra-part", "future.mov.0123456789ab.tovra-part", "old.mov",
                            "link.tovra-part", "dir.tovra-part"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(dst / stays))) << stays;
}

TEST_F(DropCopy, NameTakenDuringTheMoveIsNeverReplaced) {
  for (auto method : {testing::PlaceMethod::Best, testing::PlaceMethod::LinkThenUnlink,
                      testing::PlaceMethod::ReserveThenRename}) {
    SCOPED_TRACE(static_cast<int>(method));
    test::TempDir d;
    test::write_file(d.path() / "in/clip.mov", "dropped");
    fs::create_directories(d.path() / "out");
    testing::force_place_method(method);
    testing::set_before_place_hook([](const fs::path& to) { test::write_file(to, "another writer"); });

    const std::string from = (d.path() / "in/clip.mov").string();
    auto run = run_copy(d.path() / "out", false, {from, from + "-missing"});
    ASSERT_TRUE(run.report);
    EXPECT_EQ(run.report->failed.at(0), (NotCopied{from, "คัดลอกไม่สำเร็จ (name taken meanwhile)"}));
    EXPECT_EQ(test::read_file(d.path() / "out/clip.mov"), "another writer");
    EXPECT_TRUE(partial_files(d.path() / "out").empty());
    EXPECT_EQ(run.report->failed.size(), 2u);  // the next file is still tried

    testing::set_before_place_hook(nullptr);
    test::write_file(d.path() / "in/other.mov", "other");
    run = run_copy(d.path() / "out", false, {(d.path() / "in/other.mov").string()});
    ASSERT_EQ(run.report->copied.size(), 1u);
    EXPECT_EQ(test::read_file(d.path() / "out/other.mov"), "other");
    EXPECT_TRUE(partial_files(d.path() / "out").empty());
  }
}

TEST(DropPlace, NeverReplacesWhateverMethod) {
  for (auto method : {testing::PlaceMethod::Best, testing::PlaceMethod::LinkThenUnlink,
                      testing::PlaceMethod::ReserveThenRename}) {
    SCOPED_TRACE(static_cast<int>(method));
    testing::force_place_method(method);
    test::TempDir d;
    test::write_file(d.path() / "a", "new");
    test::write_file(d.path() / "b", "old");
    EXPECT_EQ(place_no_replace(d.path() / "a", d.path() / "b"), EEXIST);
    EXPECT_EQ(test::read_file(d.path() / "a"), "new");
    EXPECT_EQ(test::read_file(d.path() / "b"), "old");
    EXPECT_EQ(place_no_replace(d.path() / "a", d.path() / "c"), 0);
    EXPECT_FALSE(fs::exists(d.path() / "a"));
    EXPECT_EQ(test::read_file(d.path() / "c"), "new");
    EXPECT_EQ(place_no_replace(d.path() / "gone", d.path() / "d"), ENOENT);
    EXPECT_FALSE(fs::exists(d.path() / "d"));
  }
  testing::force_place_method(testing::PlaceMethod::Best);
}

// A 1 MiB tmpfs stands in for a full disk; mounting needs privileges, so the
// test is skipped where they are missing.
TEST_F(DropCopy, FullDeviceFailsTheFileAndTheNextIsStillTried) {
  fs::create_directories(dst);
  if (::mount("tovra-test", dst.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here";
  struct Unmount {
    fs::path p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{dst};

  test::write_file(src / "huge.mov", bytes(3 * 1024 * 1024, 'h'));
  test::write_file(src / "note.txt", "fits");
  auto run = run_copy(dst, false, {(src / "huge.mov").string(), (src / "note.txt").string()});
  ASSERT_TRUE(run.report);
  EXPECT_EQ(run.report->failed, (std::vector<NotCopied>{{(src / "huge.mov").string(), "พื้นที่เครื่องเต็ม"}}));
  EXPECT_EQ(run.report->copied.size(), 1u);
  EXPECT_FALSE(fs::exists(dst / "huge.mov"));
  EXPECT_TRUE(partial_files(dst).empty());
  EXPECT_EQ(test::read_file(dst / "note.txt"), "fits");
}

}  // namespace
}  // namespace tovra::drop_import

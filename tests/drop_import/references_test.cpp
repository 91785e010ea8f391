#include "drop_import/references.hpp"

#include <sys/mount.h>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "drop_import/file_text.hpp"
#include "drop_import/place.hpp"

namespace tovra::drop_import {
namespace {

namespace fs = std::filesystem;

const char* kNotOurCopy = "ไม่ใช่ไฟล์ที่ Tovra คัดลอกไว้ในโฟลเดอร์โปรเจกต์";
const char* kFootage =
    "คลิปนี้ถูกอ่านเป็นฟุตเทจไปแล้ว ใช้เป็นคลิปต้นแบบไม่ได้ (ลากไฟล์ต้นฉบับมาใหม่แล้วกดปุ่มก่อนส่งข้อความ)";

class DropReferences : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(footage); }
  void TearDown() override { testing::set_before_place_hook(nullptr); }
  test::TempDir dir;
  fs::path footage = dir.path() / "footage";
  fs::path refs = footage / "Tovra" / "references";
};

TEST_F(DropReferences, MovesTheProjectsCopyWithFreeNumberedNames) {
  test::write_file(footage / "style.mov", "ref 1");
  test::write_file(refs / "style.mov", "older ref");
  test::write_file(footage / "a.tar.gz", "tar");
  test::write_file(refs / "a.tar.gz", "older tar");
  test::write_file(footage / ".mov", "dot");
  test::write_file(refs / ".mov", "older dot");

  // The footage folder may be given through a link and with relative parts.
  fs::create_directory_symlink(footage, dir.path() / "linked");
  const std::string via_link = (dir.path() / "linked" / "." / "style.mov").string();
  auto r = move_to_references((dir.path() / "linked").string(),
                              {via_link, (footage / "a.tar.gz").string(), (footage / ".mov").string()});
  EXPECT_TRUE(r.refused.empty());
  EXPECT_EQ(r.moved, (std::vector<CopiedFile>{{(footage / "style.mov").string(), (refs / "style (2).mov").string()},
                                              {(footage / "a.tar.gz").string(), (refs / "a.tar (2).gz").string()},
                                              {(footage / ".mov").string(), (refs / " (2).mov").string()}}));
  EXPECT_EQ(test::read_file(refs / "style (2).mov"), "ref 1");
  EXPECT_EQ(test::read_file(refs / "style.mov"), "older ref");
  EXPECT_FALSE(fs::exists(footage / "style.mov"));
}

TEST_F(DropReferences, RefusesWhatIsNotTheProjectsOwnCopy) {
  test::write_file(dir.path() / "desk/mine.mov", "user's own");
  test::write_file(footage / "sub/deep.mov", "in a subfolder");
  fs::create_directories(footage / "folder");
  test::write_file(footage / "listed-abs.mov", "analysed");
  test::write_file(footage / "listed-rel.mov", "analysed");
  test::write_file(footage / "listed-in-sources.mov", "analysed");
  test::write_file(footage / "fresh.mov", "not analysed");
  fs::create_symlink(dir.path() / "desk/mine.mov", footage / "link-to-mine.mov");
  test::write_file(footage / "Tovra/analysis/index.json",
                   nlohmann::json{{"assets",
                                   {{{"sourcePath", (footage / "listed-abs.mov").string()}},
                                    {{"sourcePath", "listed-rel.mov"}},
                                    {{"sourcePath", (footage / "deleted.mov").string()}},
                                    {{"sourcePath", (dir.path() / "desk/mine.mov").string()}}}},
                                  {"sourcePaths", {"./listed-in-sources.mov"}}}
                       .dump());

  const std::vector<std::string> dropped = {
      (dir.path() / "desk/mine.mov").string(), (footage / "sub/deep.mov").string(),
      (footage / "folder").string(),           (footage / "gone.mov").string(),
      (footage / "listed-abs.mov").string(),   (footage / "listed-rel.mov").string(),
      (footage / "listed-in-sources.mov").string(), (footage / "link-to-mine.mov").string(),
      "",                                      (footage / "fresh.mov").string()};
  auto r = move_to_references(footage.string(), dropped);
  EXPECT_EQ(r.refused, (std::vector<NotCopied>{{dropped[0], kNotOurCopy},
                                               {dropped[1], kNotOurCopy},
                                               {dropped[2], kNotOurCopy},
                                               {dropped[3], "ไม่พบไฟล์แล้ว"},
                                               {dropped[4], kFootage},
                                               {dropped[5], kFootage},
                                               {dropped[6], kFootage},
                                               {dropped[7], kNotOurCopy},
                                               {dropped[8], "ไม่พบไฟล์แล้ว"}}));
  EXPECT_EQ(r.moved, (std::vector<CopiedFile>{{dropped[9], (refs / "fresh.mov").string()}}));
  EXPECT_EQ(test::read_file(dir.path() / "desk/mine.mov"), "user's own");
  EXPECT_TRUE(fs::exists(footage / "listed-abs.mov"));
}

TEST_F(DropReferences, UnreadableIndexBlocksNothing) {
  test::write_file(footage / "a.mov", "a");
  test::write_file(footage / "Tovra/analysis/index.json", R"({"assets": "not a list"})");
  EXPECT_TRUE(footage_set(footage).empty());
  auto r = move_to_references(footage.string(), {(footage / "a.mov").string()});
  EXPECT_EQ(r.moved.size(), 1u);
}

TEST_F(DropReferences, MissingFootageFolderRefusesEverything) {
  test::write_file(dir.path() / "a.mov", "a");
  auto r = move_to_references((dir.path() / "nope").string(), {(dir.path() / "a.mov").string(), "x"});
  EXPECT_TRUE(r.moved.empty());
  EXPECT_EQ(r.refused, (std::vector<NotCopied>{{(dir.path() / "a.mov").string(), "ไม่พบโฟลเดอร์โปรเจกต์"},
                                               {"x", "ไม่พบโฟลเดอร์โปรเจกต์"}}));
  EXPECT_TRUE(fs::exists(dir.path() / "a.mov"));
}

TEST_F(DropReferences, ReferencesFolderThatCannotBeMadeRefusesTheFile) {
  test::write_file(footage / "a.mov", "a");
  test::write_file(footage / "Tovra", "a file where the folder should be");
  auto r = move_to_references(footage.string(), {(footage / "a.mov").string()});
  ASSERT_EQ(r.refused.size(), 1u);
  EXPECT_TRUE(r.refused[0].reason.starts_with("สร้างโฟลเดอร์ไม่ได้ (")) << r.refused[0].reason;
  EXPECT_TRUE(r.refused[0].reason.ends_with(" (os error 20))")) << r.refused[0].reason;
  EXPECT_TRUE(fs::exists(footage / "a.mov"));
}

TEST_F(DropReferences, NameTakenDuringTheMoveIsKeptAndTheNextNumberUsed) {
  test::write_file(footage / "ref.mov", "reference");
  int calls = 0;
  testing::set_before_place_hook([&](const fs::path& to) {
    if (calls++ == 0) test::write_file(to, "another move");
  });
  auto r = move_to_references(footage.string(), {(footage / "ref.mov").string()});
  ASSERT_EQ(r.moved.size(), 1u) << (r.refused.empty() ? "" : r.refused[0].reason);
  EXPECT_EQ(r.moved[0].to, (refs / "ref (2).mov").string());
  EXPECT_EQ(test::read_file(refs / "ref.mov"), "another move");
  EXPECT_EQ(test::read_file(refs / "ref (2).mov"), "reference");
}

// A references folder on another device makes the rename fail; mounting needs
// privileges, so the test is skipped where they are missing.
TEST_F(DropReferences, FailedRenameRefusesAndLeavesTheFile) {
  test::write_file(footage / "a.mov", "a");
  fs::create_directories(refs);
  if (::mount("tovra-test", refs.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  struct Unmount {
    fs::path p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{refs};
  auto r = move_to_references(footage.string(), {(footage / "a.mov").string()});
  EXPECT_EQ(r.refused, (std::vector<NotCopied>{{(footage / "a.mov").string(), "ย้ายไม่ได้ (" + os_error_text(EXDEV) + ")"}}));
  EXPECT_TRUE(fs::exists(footage / "a.mov"));
  EXPECT_TRUE(fs::is_empty(refs));
}

TEST_F(DropReferences, FreeNameSearchIsBounded) {
  test::write_file(footage / "n.mov", "n");
  test::write_file(refs / "n.mov", "");
  for (int n = 2; n <= kMaxNameAttempts; ++n) test::write_file(refs / ("n (" + std::to_string(n) + ").mov"), "");
  auto r = move_to_references(footage.string(), {(footage / "n.mov").string()});
  ASSERT_EQ(r.refused.size(), 1u);
  EXPECT_TRUE(r.refused[0].reason.starts_with("ย้ายไม่ได้ (")) << r.refused[0].reason;
  EXPECT_TRUE(fs::exists(footage / "n.mov"));
}

}  // namespace
}  // namespace tovra::drop_import

#include "drop_import/names.hpp"

#include <gtest/gtest.h>

#include "drop_import/file_text.hpp"
#include "../support/temp_dir.hpp"

namespace tovra::drop_import {
namespace {

TEST(DropFolderName, CleansStemAndAddsDateSuffix) {
  struct Case {
    const char* path;
    const char* date;
    const char* want;
  };
  const Case cases[] = {
      {"/Users/a/Desktop/My: clip?.mov", "2026-12-16", "My clip-2026-12-16"},
      {"con.mp4", "", "คลิป"},
      {"COM10.mov", "", "COM10"},
      {"LPT10.mov", "", "LPT10"},
      {"LPT1.mov", "", "คลิป"},
      {"aux.final.mov", "", "คลิป"},
      {"nul .x.mov", "", "คลิป"},
      {"/a/???***.mov", "", "คลิป"},
      {"/a/ - .My clip. - .mov", "", "My clip"},
      {"/a/123456789012345678901234567890123456789012345.mov", "", "1234567890123456789012345678901234567890"},
      {"/a/12345678901234567890123456789012345678 -x.mov", "", "12345678901234567890123456789012345678"},
      {"/a/งานแต่ง\tวันที่\n1.mp4", "16/12/2026 10:30", "งานแต่ง วันที่ 1-1612202610"},
      {"/a/clip.mov", "no digits here", "clip"},
      {"/a/clip.mov", "2026-12-16-extra-99", "clip-2026-12-16"},
      {"/a/.hidden", "", "hidden"},
      {"/a/", "", "a"},
      {"/", "", "คลิป"},
      {"/a/tab\x7f\xc2\x85x.mov", "", "tab x"},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_name(c.path, c.date), c.want) << c.path;
}

TEST(DropFolderName, UniqueFolderSkipsTakenNames) {
  test::TempDir dir;
  EXPECT_EQ(*unique_folder(dir.path(), "clip"), dir.path() / "clip");
  std::filesystem::create_directory(dir.path() / "clip");
  std::filesystem::create_directory(dir.path() / "clip-2");
  EXPECT_EQ(*unique_folder(dir.path(), "clip"), dir.path() / "clip-3");
  // A dangling link still takes its name.
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "clip-3");
  EXPECT_EQ(*unique_folder(dir.path(), "clip"), dir.path() / "clip-4");
}

TEST(DropFolderName, UniqueFolderSearchIsBounded) {
  test::TempDir dir;
  test::write_file(dir.path() / "x", "");
  for (int n = 2; n <= kMaxNameAttempts; ++n) test::write_file(dir.path() / ("x-" + std::to_string(n)), "");
  auto r = unique_folder(dir.path(), "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Other);
}

TEST(DropFileText, NamePiecesAndErrorText) {
  EXPECT_EQ(file_name("/a/b/")->native(), "b");
  EXPECT_EQ(file_name("/a/b/.")->native(), "b");
  EXPECT_FALSE(file_name("/"));
  EXPECT_FALSE(file_name("/a/.."));
  EXPECT_FALSE(file_name(""));
  struct Case {
    const char* name;
    const char* stem;
    std::optional<std::string> ext;
  };
  const Case cases[] = {
      {"clip.mov", "clip", "mov"}, {"a.tar.gz", "a.tar", "gz"}, {"notes", "notes", std::nullopt},
      {".env", ".env", std::nullopt}, {"end.", "end", ""},
  };
  for (const auto& c : cases) {
    auto s = split_stem(c.name);
    EXPECT_EQ(s.stem, c.stem) << c.name;
    EXPECT_EQ(s.extension, c.ext) << c.name;
  }
  EXPECT_EQ(os_error_text(28), "No space left on device (os error 28)");
  EXPECT_EQ(lossy(std::filesystem::path("a\xff" "b")), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace tovra::drop_import

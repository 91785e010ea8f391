#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "drop_import/file_text.hpp"
#include "drop_import/fingerprint.hpp"
#include "drop_import/target.hpp"

namespace tovra::drop_import {
namespace {

namespace fs = std::filesystem;

// 3 MiB with a repeating pattern; `middle` replaces the byte in the very middle.
std::string three_mib(char middle) {
  std::string s(3 * 1024 * 1024, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 31 % 251);
  s[s.size() / 2] = middle;
  return s;
}

TEST(DropFingerprint, CoversSizeHeadAndTailOnly) {
  test::TempDir dir;
  auto a = dir.path() / "a", b = dir.path() / "b", c = dir.path() / "c";
  test::write_file(a, three_mib('x'));
  test::write_file(b, three_mib('y'));  // same size, head and tail: same fingerprint
  test::write_file(c, "small");
  EXPECT_EQ(*fingerprint(a), *fingerprint(b));
  EXPECT_NE(*fingerprint(a), *fingerprint(c));
  test::write_file(b, "smalL");
  EXPECT_NE(*fingerprint(b), *fingerprint(c));  // small files are read whole

  auto missing = fingerprint(dir.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().io_code().value(), ENOENT);

  EXPECT_TRUE(*same_content(c, c));
  EXPECT_FALSE(*same_content(b, c));
  EXPECT_FALSE(*same_content(a, c));
}

TEST(DropTarget, SameFileIsFoundAtItsNameOrANumberedOne) {
  test::TempDir dir;
  auto src = dir.path() / "src", dst = dir.path() / "dst";
  test::write_file(src / "clip.mov", "take one");
  fs::create_directory(dst);

  EXPECT_EQ(**target_for(dst, src / "clip.mov"), dst / "clip.mov");
  test::write_file(dst / "clip.mov", "take one");
  EXPECT_EQ(*target_for(dst, src / "clip.mov"), std::nullopt);

  // A different file of the same name goes to the first free numbered name;
  // a copy of it found at a numbered name counts as already there.
  test::write_file(src / "clip.mov", "take two");
  EXPECT_EQ(**target_for(dst, src / "clip.mov"), dst / "clip (2).mov");
  test::write_file(dst / "clip (2).mov", "take two");
  EXPECT_EQ(*target_for(dst, src / "clip.mov"), std::nullopt);
  test::write_file(src / "clip.mov", "take 3!!");
  EXPECT_EQ(**target_for(dst, src / "clip.mov"), dst / "clip (3).mov");

  // Name forms of numbered candidates.
  test::write_file(src / "notes", "n1");
  test::write_file(dst / "notes", "n2");
  EXPECT_EQ(**target_for(dst, src / "notes"), dst / "notes (2)");
  test::write_file(src / "a.tar.gz", "t1");
  test::write_file(dst / "a.tar.gz", "t2");
  EXPECT_EQ(**target_for(dst, src / "a.tar.gz"), dst / "a.tar (2).gz");

  // A folder or a dangling link standing at the name is never the same file.
  fs::create_directory(dst / "x.mov");
  fs::create_symlink(dst / "gone", dst / "x (2).mov");
  test::write_file(src / "x.mov", "x");
  EXPECT_EQ(**target_for(dst, src / "x.mov"), dst / "x (3).mov");
}

TEST(DropTarget, SameHeadAndTailButDifferentMiddleIsNotTheSameFile) {
  test::TempDir dir;
  auto src = dir.path() / "src", dst = dir.path() / "dst";
  test::write_file(src / "big.mov", three_mib('x'));
  test::write_file(dst / "big.mov", three_mib('y'));
  EXPECT_EQ(*fingerprint(src / "big.mov"), *fingerprint(dst / "big.mov"));
  EXPECT_EQ(**target_for(dst, src / "big.mov"), dst / "big (2).mov");

  test::write_file(dst / "big (2).mov", three_mib('x'));
  EXPECT_EQ(*target_for(dst, src / "big.mov"), std::nullopt);
}

TEST(DropTarget, SearchForAFreeNameIsBounded) {
  test::TempDir dir;
  auto dst = dir.path() / "dst";
  test::write_file(dir.path() / "n.txt", "mine");
  test::write_file(dst / "n.txt", "other");
  for (int n = 2; n <= kMaxNameAttempts; ++n) test::write_file(dst / ("n (" + std::to_string(n) + ").txt"), "");
  auto r = target_for(dst, dir.path() / "n.txt");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("no free name"), std::string::npos);
}

}  // namespace
}  // namespace tovra::drop_import

#include "path/contain.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::path {
namespace {

TEST(PathContain, ComponentWiseComparison) {
  struct Case {
    const char* child;
    const char* root;
    bool within;
    bool strictly;
    bool directly;
  };
  const Case cases[] = {
      {"/a/b/c", "/a/b", true, true, true},      {"/a/bc", "/a/b", false, false, false},
      {"/a/b", "/a/b", true, false, false},      {"/a/b/", "/a/b", true, false, false},
      {"/a/b", "/a/b/", true, false, false},     {"/a", "/a/b", false, false, false},
      {"/x/a/b", "/a/b", false, false, false},   {"/a/b/c", "/", true, true, false},
      {"relative/x", "relative", true, true, true}, {"/a/b/c/d", "/a/b", true, true, false},
      {"/a/b/c/", "/a/b/", true, true, true},    {"/", "/", true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_within(c.child, c.root), c.within) << c.child << " in " << c.root;
    EXPECT_EQ(is_strictly_within(c.child, c.root), c.strictly) << c.child << " in " << c.root;
    EXPECT_EQ(is_directly_within(c.child, c.root), c.directly) << c.child << " in " << c.root;
  }
}

TEST(PathContain, CanonicalizeResolvesLinksAndDots) {
  test::TempDir dir;
  auto root = ok(canonicalize(dir.path()));
  std::filesystem::create_directories(root / "inside");
  std::filesystem::create_directories(root / "outside");
  std::filesystem::create_directory_symlink(root / "outside", root / "inside" / "link");
  test::write_file(root / "outside" / "f.mp4", "x");

  auto through_link = ok(canonicalize(root / "inside" / "link" / "f.mp4"));
  EXPECT_EQ(through_link, root / "outside" / "f.mp4");
  EXPECT_FALSE(is_within(through_link, root / "inside"));
  EXPECT_EQ(ok(canonicalize(root / "inside" / ".." / "outside")), root / "outside");
  EXPECT_EQ(canonicalize(root / "missing").error().kind(), AppError::Kind::Io);

  EXPECT_EQ(ok(canonicalize_for_create(root / "inside" / "link" / "new.mp4")), root / "outside" / "new.mp4");
  EXPECT_EQ(canonicalize_for_create(root / "inside" / "..").error().kind(), AppError::Kind::Invalid);
  EXPECT_EQ(canonicalize_for_create(root / "nowhere" / "new.mp4").error().kind(), AppError::Kind::Io);
}

}  // namespace
}  // namespace tovra::path

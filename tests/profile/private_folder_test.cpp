#include "profile/private_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../support/result.hpp"
#include "../support/temp_dir.hpp"

namespace tovra::profile {
namespace {

namespace fs = std::filesystem;
using test::IsErr;
using test::ok;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(PrivateFolder, ExistingFoldersAreNarrowedToTheOwner) {
  struct Case {
    unsigned found;
    FolderChange change;
  };
  for (const Case c : {Case{0755, FolderChange::Narrowed}, Case{0750, FolderChange::Narrowed},
                       Case{0701, FolderChange::Narrowed}, Case{0777, FolderChange::Narrowed},
                       Case{0700, FolderChange::None}}) {
    SCOPED_TRACE(c.found);
    test::TempDir dir;
    const auto folder = dir.path() / "app.tovra.desktop";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.found), 0);
    EXPECT_EQ(ok(make_private(folder)), c.change);
    EXPECT_EQ(mode_of(folder), 0700u);
    ASSERT_EQ(::chmod(folder.c_str(), c.found), 0);
    EXPECT_EQ(ok(narrow_if_present(folder)), c.change);
    EXPECT_EQ(mode_of(folder), 0700u);
  }
}

TEST(PrivateFolder, MissingFoldersAreCreatedOwnerOnlyOrLeftAlone) {
  test::TempDir dir;
  const auto folder = dir.path() / "share" / "app.tovra.desktop";
  EXPECT_EQ(ok(narrow_if_present(folder)), FolderChange::None);
  EXPECT_FALSE(fs::exists(dir.path() / "share"));

  const mode_t old_mask = ::umask(0);  // even a permissive umask makes no wider folder
  auto made = make_private(folder);
  ::umask(old_mask);
  EXPECT_EQ(ok(made), FolderChange::Created);
  EXPECT_EQ(mode_of(dir.path() / "share"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(PrivateFolder, AFileInThePlaceOfTheFolderIsAnError) {
  test::TempDir dir;
  test::write_file(dir.path() / "app.tovra.desktop", "not a folder");
  EXPECT_THAT(make_private(dir.path() / "app.tovra.desktop"), IsErr("IO_ERROR", "app.tovra.desktop"));
}

}  // namespace
}  // namespace tovra::profile

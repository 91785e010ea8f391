#include "ai_provider/project_for_path.hpp"

#include <gtest/gtest.h>

#include "paid_ai/consent_fixture.hpp"

namespace tovra::ai_provider {
namespace {

namespace fs = std::filesystem;

struct Registry : test::ConsentDb {
  Installation slot;
  Registry() { slot.install(control, nullptr); }
  void add(const std::string& project, const fs::path& folder) {
    with([&](db::Connection& c) {
      auto st = test::ok(c.prepare(
          "INSERT INTO project_registry(project_id,project_db_path,footage_folder,created_at_ms,updated_at_ms) "
          "VALUES(?1,'x',?2,0,0)"));
      test::ok(st.bind_all(project, folder.string()));
      test::ok(st.run());
    });
  }
  std::optional<std::string> owner(const fs::path& p) { return project_for_path(slot.get(), p); }
};

TEST(ProjectForPath, NestedFolderWinsForItsOwnFiles) {
  Registry r;
  const fs::path f = r.dir.path() / "F";
  fs::create_directories(f / "brand" / "day1");
  fs::create_directories(f / "day2");
  fs::create_directories(r.dir.path() / "Fb");
  r.add("A", f);
  r.add("B", f / "brand");
  EXPECT_EQ(r.owner(f / "brand" / "day1"), "B");
  EXPECT_EQ(r.owner(f / "day2"), "A");
  EXPECT_EQ(r.owner(f), "A");  // the folder itself counts as inside
  EXPECT_EQ(r.owner(r.dir.path() / "Fb"), std::nullopt);  // a name that only starts alike
  EXPECT_EQ(r.owner(f / "missing.mp4"), std::nullopt);

  fs::remove_all(f / "brand");
  fs::create_directories(f / "brand2");
  EXPECT_EQ(r.owner(f / "brand2"), "A");
}

TEST(ProjectForPath, LinksResolveToTheirTargets) {
  Registry r;
  const fs::path real = r.dir.path() / "real";
  fs::create_directories(real / "clips");
  r.add("A", real);
  fs::create_symlink(real, r.dir.path() / "link");
  EXPECT_EQ(r.owner(r.dir.path() / "link" / "clips"), "A");

  // A project registered through a link owns the files of the link's target.
  const fs::path other = r.dir.path() / "other";
  fs::create_directories(other / "day");
  fs::create_symlink(other, r.dir.path() / "other-link");
  r.add("B", r.dir.path() / "other-link");
  EXPECT_EQ(r.owner(other / "day"), "B");
}

TEST(ProjectForPath, NothingWithoutAnInstallation) {
  test::TempDir dir;
  EXPECT_EQ(project_for_path(nullptr, dir.path()), std::nullopt);
}

}  // namespace
}  // namespace tovra::ai_provider

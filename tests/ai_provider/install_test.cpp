#include "ai_provider/install.hpp"

#include <gtest/gtest.h>

#include "app_context.hpp"
#include "db/control.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra::ai_provider {
namespace {

using test::ok;

db::SharedControl control_at(const std::filesystem::path& file) {
  return std::make_shared<db::ControlDb>(ok(db::open_control(file)));
}

// "source|project" as f saw them ("-" for none); nothing when f did not run.
std::optional<std::string> seen_by_with_control(const Installed* inst, std::optional<std::string> project) {
  return with_control(inst, project,
                      [](db::Connection&, const std::optional<std::string>& source,
                         const std::optional<std::string>& p) { return source.value_or("-") + "|" + p.value_or("-"); });
}

TEST(Installation, FirstInstallWinsAndNothingBeforeIt) {
  test::TempDir dir;
  auto first = control_at(dir.path() / "a.sqlite3");
  auto second = control_at(dir.path() / "b.sqlite3");

  Installation slot;
  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_EQ(seen_by_with_control(slot.get(), "p"), std::nullopt);

  slot.install(first, nullptr);
  const Installed* got = slot.get();
  ASSERT_NE(got, nullptr);
  slot.install(second, nullptr);
  EXPECT_EQ(slot.get(), got);
  EXPECT_EQ(slot.get()->control, first);
}

TEST(Installation, TravelsInTheContextShared) {
  AppContext context;
  EXPECT_EQ(installed(context), nullptr);
  context.ai_installation = std::make_shared<Installation>();
  const AppContext copy = context;
  test::TempDir dir;
  context.ai_installation->install(control_at(dir.path() / "c.sqlite3"), nullptr);
  EXPECT_NE(installed(copy), nullptr);
  EXPECT_EQ(installed(copy), installed(context));
}

TEST(WithControl, ReadsTheSourceAndRunsFUnderTheLock) {
  test::TempDir dir;
  Installation slot;
  auto control = control_at(dir.path() / "control.sqlite3");
  slot.install(control, nullptr);
  // Named: GCC 12 misreads a temporary empty optional string here.
  static const std::optional<std::string> no_project;

  EXPECT_EQ(seen_by_with_control(slot.get(), "p1"), "-|p1");

  ok(control->write([](db::Connection& c) { return c.exec("UPDATE app_settings SET ai_source='credits'"); }));
  EXPECT_EQ(seen_by_with_control(slot.get(), no_project), "credits|-");

  // No settings row: the setting cannot be read and f does not run.
  ok(control->write([](db::Connection& c) { return c.exec("DELETE FROM app_settings"); }));
  bool ran = false;
  auto r = with_control(slot.get(), no_project, [&](auto&, auto&, auto&) { return ran = true; });
  EXPECT_EQ(r, std::nullopt);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tovra::ai_provider

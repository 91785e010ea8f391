#include "db/look_pin.hpp"

#include <nlohmann/json.hpp>

#include "project_fixture.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::db::project {
namespace {

using LookPins = test::ProjectDbTest;
using Strings = std::vector<std::string>;

const char* const kPackMessage = "invalid: look_pack is a look pack id like recipe:pack-talking-head (or none); got ";

TEST(LookPinNormalize, LookPack) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> accepted[] = {
      {std::nullopt, std::nullopt},
      {"  \t ", std::nullopt},
      {"  NONE ", "none"},
      {"nOnE", "none"},
      {"pack-talking-head", "recipe:pack-talking-head"},
      {" recipe:pack-Mixed_Case-09 ", "recipe:pack-Mixed_Case-09"},
      {"recipe:pack-" + std::string(80, 'a'), "recipe:pack-" + std::string(80, 'a')},
  };
  for (const auto& [in, out] : accepted) EXPECT_EQ(ok(normalize_look_pack(in)), out) << in.value_or("<absent>");

  for (const std::string& bad : Strings{"Pack-talking-head", "recipe:pack-", "recipe:pack-has space", "recipe:pack-a.b",
                          "recipe:pack-ไทย", "recipe:pack-" + std::string(81, 'a'), "pack-", "nones", "talking-head"}) {
    auto r = normalize_look_pack(" " + bad + " ");
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().display(), kPackMessage + tovra::quoted(bad)) << bad;
  }
}

TEST(LookPinNormalize, Transitions) {
  EXPECT_EQ(ok(normalize_transitions({})), Strings{});
  EXPECT_EQ(ok(normalize_transitions({"transition-whip", " recipe:transition-whip ", "transition-Fade_2"})),
            (Strings{"recipe:transition-whip", "recipe:transition-Fade_2"}));

  auto empty = normalize_transitions({"transition-whip", "  "});
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().display(),
            "invalid: transitions_allowed holds transition ids like recipe:transition-whip; got \"  \"");
  auto bad = normalize_transitions({" whip "});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(),
            "invalid: transitions_allowed holds transition ids like recipe:transition-whip; got \" whip \"");
  EXPECT_FALSE(normalize_transitions({"transition-"}).has_value());

  Strings many;
  for (int i = 0; i < 41; ++i) many.push_back("transition-t" + std::to_string(i));
  auto too_many = normalize_transitions(many);
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().display(), "invalid: transitions_allowed holds at most 40 ids");
  many.back() = "transition-t0";
  EXPECT_EQ(ok(normalize_transitions(many)).size(), 40u);
}

TEST(LookPinNormalize, PinTextAndDecoding) {
  EXPECT_EQ(pin_text(std::nullopt), std::nullopt);
  EXPECT_EQ(pin_text(" \n"), std::nullopt);
  EXPECT_EQ(pin_text(" x "), "x");
  EXPECT_EQ(decode_transitions(R"(["a", "b"]  )"), (Strings{"a", "b"}));
  EXPECT_EQ(decode_transitions("[]"), Strings{});
  for (const char* bad : {"null", "{}", "[1]", "[\"a\"] x", "", "\"a\""})
    EXPECT_EQ(decode_transitions(bad), std::nullopt) << bad;
  EXPECT_EQ(encode_transitions({"a", "b"}), R"(["a","b"])");
}

TEST_F(LookPins, StoredValuesAndTheirMeaning) {
  auto k = clip();
  ok(conn.exec("UPDATE projects SET look_pack = ' recipe:pack-p ', transitions_allowed_json = '[\"recipe:transition-a\"]';"
            "UPDATE clips SET look_pack_override = '  ', transitions_allowed_override_json = 'null'"));
  auto pin = ok(effective_look_pin(conn, k));
  EXPECT_EQ(pin.pack, std::nullopt);
  EXPECT_EQ(pin.own_pack, "  ");
  EXPECT_EQ(pin.project_pack, "recipe:pack-p");
  EXPECT_EQ(pin.transitions, std::nullopt);
  EXPECT_EQ(pin.own_transitions, std::nullopt);
  EXPECT_EQ(pin.project_transitions, Strings{"recipe:transition-a"});
  EXPECT_EQ(to_json(pin).dump(),
            R"({"pack":null,"transitions":null,"own_pack":"  ","own_transitions":null,)"
            R"("project_pack":"recipe:pack-p","project_transitions":["recipe:transition-a"]})");

  ok(conn.exec("UPDATE clips SET look_pack_override = NULL, transitions_allowed_override_json = NULL"));
  pin = ok(effective_look_pin(conn, k));
  EXPECT_EQ(pin.pack, "recipe:pack-p");
  EXPECT_EQ(pin.transitions, Strings{"recipe:transition-a"});

  auto project_pin = ok(project_look_pin(conn, pid));
  EXPECT_EQ(project_pin, (LookPin{"recipe:pack-p", Strings{"recipe:transition-a"}, std::nullopt, std::nullopt,
                                  "recipe:pack-p", Strings{"recipe:transition-a"}}));
  EXPECT_EQ(project_look_pin(conn, "nope").error().display(), "not found: project nope");
  EXPECT_EQ(effective_look_pin(conn, "nope").error().display(), "not found: clip nope");
}

TEST_F(LookPins, ProjectWriteFreezesStartedClipsAndReportsChanged) {
  auto started = clip("A");
  auto fresh = clip("B");
  scene(started, 1);
  ok(write_look_pin(conn, pid, std::nullopt, PinWrite<std::string>::set_to("recipe:pack-p"), PinWrite<Transitions>::keep()));
  // Revision and updated_at_ms stay as they were.
  int64_t revision = scalar("SELECT revision FROM projects");
  std::string stamp = text("SELECT updated_at_ms FROM projects");
  ok(conn.exec("UPDATE clips SET look_pack_override = NULL"));

  auto changed = ok(write_look_pin(conn, pid, std::nullopt, PinWrite<std::string>::set_to("recipe:pack-q"),
                                PinWrite<Transitions>::keep()));
  EXPECT_EQ(changed, Strings{fresh});
  EXPECT_EQ(ok(effective_look_pin(conn, started)).own_pack, "recipe:pack-p");
  EXPECT_EQ(ok(effective_look_pin(conn, fresh)).pack, "recipe:pack-q");
  EXPECT_EQ(ok(effective_look_pin(conn, fresh)).own_pack, std::nullopt);
  EXPECT_EQ(scalar("SELECT revision FROM projects"), revision);
  EXPECT_EQ(text("SELECT updated_at_ms FROM projects"), stamp);

  // Same value again: nothing changes.
  EXPECT_TRUE(ok(write_look_pin(conn, pid, std::nullopt, PinWrite<std::string>::set_to("recipe:pack-q"),
                             PinWrite<Transitions>::keep()))
                  .empty());
  // Both kept: nothing written.
  EXPECT_TRUE(
      ok(write_look_pin(conn, pid, std::nullopt, PinWrite<std::string>::keep(), PinWrite<Transitions>::keep()))
          .empty());
}

TEST_F(LookPins, ProjectWriteWithoutPreviousPickFreezesNoPick) {
  auto started = clip("A");
  scene(started, 0);
  auto changed = ok(write_look_pin(conn, pid, std::nullopt, PinWrite<std::string>::set_to("recipe:pack-p"),
                                PinWrite<Transitions>::set_to(Strings{"recipe:transition-a"})));
  EXPECT_TRUE(changed.empty());
  EXPECT_EQ(text("SELECT look_pack_override || '|' || transitions_allowed_override_json FROM clips"), "|null");
  auto pin = ok(effective_look_pin(conn, started));
  EXPECT_EQ(pin.pack, std::nullopt);
  EXPECT_EQ(pin.transitions, std::nullopt);
  EXPECT_EQ(text("SELECT transitions_allowed_json FROM projects"), R"(["recipe:transition-a"])");

  // A second started clip following the project freezes the list, compactly.
  auto second = clip("B");
  scene(second, 1);
  ok(write_look_pin(conn, pid, std::nullopt, PinWrite<std::string>::keep(), PinWrite<Transitions>::set_to(std::nullopt)));
  EXPECT_EQ(text("SELECT transitions_allowed_override_json FROM clips WHERE id = '" + second + "'"),
            R"(["recipe:transition-a"])");
  EXPECT_EQ(text("SELECT transitions_allowed_json FROM projects"), "<null>");
}

TEST_F(LookPins, ClipWriteAndFollowingAgain) {
  auto k = clip();
  ok(conn.exec("UPDATE projects SET look_pack = 'recipe:pack-p'"));
  EXPECT_EQ(ok(write_look_pin(conn, pid, k, PinWrite<std::string>::set_to("none"), PinWrite<Transitions>::keep())),
            Strings{k});
  EXPECT_EQ(ok(effective_look_pin(conn, k)).pack, "none");
  EXPECT_EQ(ok(write_look_pin(conn, pid, k, PinWrite<std::string>::set_to(std::nullopt), PinWrite<Transitions>::keep())),
            Strings{k});
  EXPECT_EQ(ok(effective_look_pin(conn, k)).pack, "recipe:pack-p");
  EXPECT_EQ(text("SELECT COALESCE(look_pack_override, 'NULL') FROM clips"), "NULL");

  auto other = ok(db::project::create_project(conn, "Other", "", "/o", "1:1", "app"));
  auto r = write_look_pin(conn, other, k, PinWrite<std::string>::set_to("none"), PinWrite<Transitions>::keep());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "not found: clip " + k + " in project " + other);
  EXPECT_EQ(ok(effective_look_pin(conn, k)).pack, "recipe:pack-p");
}

TEST_F(LookPins, CopyGivesTargetTheSourcesEffectivePick) {
  auto source = clip("S");
  auto target = clip("T");
  ok(conn.exec("UPDATE projects SET look_pack = 'recipe:pack-p'"));
  ok(copy_look_pin(conn, source, target));
  EXPECT_EQ(text("SELECT look_pack_override || '|' || transitions_allowed_override_json FROM clips WHERE id = '" +
                 target + "'"),
            "recipe:pack-p|null");

  ok(conn.exec("UPDATE projects SET look_pack = NULL"));
  ok(copy_look_pin(conn, source, target));
  ok(conn.exec("UPDATE projects SET look_pack = 'recipe:pack-x', transitions_allowed_json = '[\"recipe:transition-a\"]'"));
  auto pin = ok(effective_look_pin(conn, target));
  EXPECT_EQ(pin.pack, std::nullopt);
  EXPECT_EQ(pin.transitions, std::nullopt);
  EXPECT_EQ(copy_look_pin(conn, "nope", target).error().display(), "not found: clip nope");
}

TEST_F(LookPins, ClipSetupFollowsProjectUnlessOverridden) {
  auto k = clip();
  EXPECT_EQ(ok(effective_clip_setup(conn, k)),
            (ClipSetup{"9:16", "app", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  ok(conn.exec("UPDATE clips SET aspect_ratio_override = '4:5', audio_source_override = 'own', "
            "transitions_allowed_override_json = '[\"recipe:transition-a\"]'"));
  EXPECT_EQ(ok(effective_clip_setup(conn, k)),
            (ClipSetup{"4:5", "own", "4:5", "own", std::nullopt, Strings{"recipe:transition-a"}}));
  EXPECT_EQ(effective_clip_setup(conn, "nope").error().display(), "not found: clip nope");
}

}  // namespace
}  // namespace tovra::db::project

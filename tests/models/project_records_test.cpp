#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "models/clip.hpp"
#include "models/project.hpp"

namespace tovra::models {
namespace {

TEST(ModelsRecords, ProjectKeysInOrderWithNullActiveClip) {
  Project p{"p1", "Name", "", "9:16", "app", "mix", "none", true, "setup", 1, std::nullopt, 3};
  EXPECT_EQ(to_json(p).dump(),
            R"({"id":"p1","name":"Name","brand":"","aspect_ratio":"9:16","audio_source":"app","production_mode":"mix",)"
            R"("scan_plan":"none","contact_sheet_checked":true,"ui_phase":"setup","ui_setup_step":1,)"
            R"("active_clip_id":null,"revision":3})");
  p.active_clip_id = "k1";
  EXPECT_EQ(to_json(p)["active_clip_id"], "k1");
}

TEST(ModelsRecords, ClipKeysInOrder) {
  Clip c{"k1", "p1", std::nullopt, 2, "ชื่อ", "storyboard", "draft", 0};
  EXPECT_EQ(to_json(c).dump(),
            R"({"id":"k1","project_id":"p1","concept_id":null,"ordinal":2,"name":"ชื่อ","current_step":"storyboard",)"
            R"("status":"draft","revision":0})");
}

}  // namespace
}  // namespace tovra::models

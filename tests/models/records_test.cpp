#include <gtest/gtest.h>

#include "models/app_settings.hpp"
#include "models/json_fields.hpp"
#include "models/project_summary.hpp"
#include "models/queue_job.hpp"

namespace tovra::models {
namespace {

std::vector<std::string> keys(const nlohmann::ordered_json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(Records, CompactTextOfEachRecordKeepsDeclarationOrderAndNulls) {
  QueueJob job{"j1", "p1", "c1", "render", "", JobState::Queued, 0, std::nullopt, 7, std::nullopt, std::nullopt,
               std::nullopt};
  ProjectSummary summary{"p1", "ชื่อ", "/f", "/f/Tovra/project.sqlite3", std::nullopt, std::nullopt, "setup", "",
                         5, 4, {}};
  AppSettings settings;
  settings.model_claude = "  sonnet ";

  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"queue job", compact(to_json(job)),
       R"({"job_id":"j1","project_id":"p1","clip_id":"c1","job_kind":"render","variant":"","state":"queued",)"
       R"("progress_bp":0,"stage":null,"queue_seq":7,"error_code":null,"error_message":null,"output_relpath":null})"},
      {"project summary", compact(to_json(summary)),
       R"({"project_id":"p1","name":"ชื่อ","footage_folder":"/f","project_db_path":"/f/Tovra/project.sqlite3",)"
       R"("last_opened_at_ms":null,"unavailable_reason":null,"status":"setup","meta":"","updated_at_ms":5,)"
       R"("created_at_ms":4,"cover_frames":[],"done_thumbs":[],"footage_count":0})"},
      {"app settings", compact(to_json(settings)),
       R"({"render_concurrency":1,"motion_concurrency":5,"tts_key_present":false,"tts_provider":"",)"
       R"("tts_provider_label":"","tts_key_url":"","mcp_port":7432,"model_claude":"  sonnet ","model_codex":null,)"
       R"("model_tovra":null,"connected_agent":null,"motion_model":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(Records, FilledOptionalsAndCoverListsStayInPlace) {
  QueueJob job{"j", "p", "c", "export", "ratio-1x1", JobState::Failed, 10000, "done", 3, "RENDER_FAILED", "boom", "out.mp4"};
  auto j = to_json(job);
  EXPECT_EQ(keys(j).back(), "output_relpath");
  EXPECT_EQ(j["stage"], "done");
  EXPECT_EQ(j["error_code"], "RENDER_FAILED");

  ProjectSummary s;
  s.cover.cover_frames = {"a.jpg", "b.jpg"};
  s.cover.done_thumbs = {"new.jpg"};
  s.cover.footage_count = 2;
  s.last_opened_at_ms = 9;
  auto sj = to_json(s);
  EXPECT_EQ(keys(sj), (std::vector<std::string>{"project_id", "name", "footage_folder", "project_db_path",
                                                "last_opened_at_ms", "unavailable_reason", "status", "meta",
                                                "updated_at_ms", "created_at_ms", "cover_frames", "done_thumbs",
                                                "footage_count"}));
  EXPECT_EQ(compact(sj["cover_frames"]), R"(["a.jpg","b.jpg"])");
  EXPECT_EQ(sj["last_opened_at_ms"], 9);
}

TEST(Records, ListsAreArraysAndBadBytesDoNotFailTheAnswer) {
  std::vector<QueueJob> jobs(2);
  jobs[1].clip_id = std::string("bad\xff", 4);
  auto text = compact(to_json_array(jobs));
  EXPECT_EQ(text.front(), '[');
  EXPECT_NE(text.find("bad\xEF\xBF\xBD"), std::string::npos);
}

}  // namespace
}  // namespace tovra::models

// Opening a project moves caption files and motion cards left beside burnt-in
// export videos to where they belong now, and never touches anything else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app_fixture.hpp"
#include "commands/projects.hpp"
#include "commands/tidy.hpp"
#include "render/export/paths.hpp"
#include "render/ffmpeg/motion_dir.hpp"

namespace tovra::commands {
namespace {

namespace fs = std::filesystem;
using test::ok;

TEST(ExportPaths, SideFilesOfAnExportHaveOnePlaceEach) {
  EXPECT_EQ(render::exports::burn_ass_path("/f", "/f/Tovra/exports-1/a-sub.ass"), "/f/Tovra/work/burn/a-sub.ass");
  EXPECT_EQ(render::exports::srt_path("/f/Tovra/exports-1/a.mp4"), "/f/Tovra/exports-1/ไฟล์ซับ/a.srt");
  EXPECT_EQ(render::ffmpeg::motion_dir("/f/Tovra/exports-1/x.mp4"), "/f/Tovra/work/motion/exports-1");
  EXPECT_EQ(render::ffmpeg::motion_dir("/f/Tovra/a/b/x.mp4"), "/f/Tovra/work/motion/b");
  EXPECT_EQ(render::ffmpeg::motion_dir("/f/out/x.mp4"), "/f/out/motion");
}

class CaptionTidy : public ::testing::Test {
 protected:
  void write(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void add_burn_export(const std::string& project, const std::string& output) {
    ok(app_.state->control_db->read([&](db::Connection& c) {
      return c.execute(
          "INSERT INTO render_queue (job_id, project_id, clip_id, project_db_path, job_kind, variant, state, "
          "input_revision, executor_kind, output_relpath, created_at_ms, updated_at_ms) VALUES "
          "(?1, ?2, 'c', 'db', 'export', 'burn', 'completed', 1, 'ffmpeg', ?3, 1, 1)",
          "job-" + output, project, output);
    }));
  }

  test::LockOrderWatch watch_;
  test::AppFixture app_;
  Services s_ = app_.services();
};

TEST_F(CaptionTidy, OpeningMovesOldCaptionsAndMotionCardsOnce) {
  const fs::path footage = app_.folder("footage");
  auto id = ok(create_project_inner(s_, {.name = "C", .brand = "B", .footage_folder = footage.string(),
                                         .aspect = "9:16", .audio_source = "app"}))
                .project_id;
  const fs::path exports = footage / "Tovra/exports-1";
  write(exports / "a.mp4");
  write(exports / "a-sub.ass", "ass");
  write(exports / "a.srt", "srt");
  write(exports / "b.srt", "lonely");
  write(exports / "motion/card.png");
  // Outputs under work or outside the project folder are never tidied.
  write(footage / "Tovra/work/w/c-sub.ass");
  write(footage / "elsewhere/d-sub.ass");
  write(footage / "Tovra/e-sub.ass");
  write(footage / "Tovra/motion/keep.png");
  add_burn_export(id, "Tovra/exports-1/a.mp4");
  add_burn_export(id, "Tovra/work/w/c.mp4");
  add_burn_export(id, (footage / "elsewhere/d.mp4").string());
  add_burn_export(id, "Tovra/e.mp4");
  add_burn_export(id, "Tovra/exports-1/../../../escape/x.mp4");

  ok(open_project_cmd(s_, id));
  EXPECT_EQ(read(footage / "Tovra/work/burn/a-sub.ass"), "ass");
  EXPECT_EQ(read(exports / "ไฟล์ซับ/a.srt"), "srt");
  EXPECT_TRUE(fs::exists(exports / "b.srt"));
  EXPECT_FALSE(fs::exists(exports / "a-sub.ass"));
  EXPECT_FALSE(fs::exists(exports / "a.srt"));
  EXPECT_TRUE(fs::exists(footage / "Tovra/work/motion/exports-1/card.png"));
  EXPECT_FALSE(fs::exists(exports / "motion"));
  EXPECT_TRUE(fs::exists(footage / "Tovra/work/w/c-sub.ass"));
  EXPECT_TRUE(fs::exists(footage / "elsewhere/d-sub.ass"));
  EXPECT_TRUE(fs::exists(footage / "Tovra/e-sub.ass"));
  EXPECT_TRUE(fs::exists(footage / "Tovra/motion/keep.png"));

  // Again: nothing further changes; a caption whose target exists is dropped.
  write(exports / "a-sub.ass", "newer");
  write(exports / "motion/other.png");
  ok(open_project_cmd(s_, id));
  EXPECT_EQ(read(footage / "Tovra/work/burn/a-sub.ass"), "ass");
  EXPECT_FALSE(fs::exists(exports / "a-sub.ass"));
  EXPECT_FALSE(fs::exists(exports / "motion"));
  EXPECT_TRUE(fs::exists(footage / "Tovra/work/motion/exports-1/card.png"));
}

TEST_F(CaptionTidy, OpeningAProjectTheRegistryDoesNotKnowFails) {
  EXPECT_THAT(open_project_cmd(s_, "ghost"), test::IsErr("NOT_FOUND", "not found: project ghost"));
}

}  // namespace
}  // namespace tovra::commands

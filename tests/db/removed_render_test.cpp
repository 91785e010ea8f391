#include "db/removed_render.hpp"

#include "project_fixture.hpp"
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::db::removed_render {
namespace {

namespace fs = std::filesystem;

struct RemovedRender : test::ProjectDbTest {
  fs::path data = db_path.parent_path();
  std::string k = clip("K");

  RemovedRender() {
    test::write_file(data / "renders" / "k.mp4", "master-bytes");
    complete(k, "Tovra/renders/k.mp4");
  }
  void complete(const std::string& clip_id, const std::string& relpath) {
    ok(conn.execute("UPDATE clip_render_state SET status = 'completed', progress_bp = 10000, output_relpath = ?1, "
                 "current_job_id = 'job-1', input_revision = 2 WHERE clip_id = ?2",
                 relpath, clip_id));
    ok(conn.execute("INSERT INTO clip_render_state (clip_id, job_kind, status, updated_at_ms) VALUES (?1, 'export', "
                 "'failed', 5)",
                 clip_id));
    ok(conn.execute("UPDATE clips SET status = 'done', current_step = 'export' WHERE id = ?1", clip_id));
  }
  Result<void> run(Direction d, const std::string& clip_id, bool live = false) {
    return change(conn, db_path, pid, clip_id, d,
                  [live](const std::string&, const std::string&) -> Result<bool> { return live; });
  }
  std::string clip_state(const std::string& clip_id) {
    return text("SELECT status || '|' || current_step || '|' || revision FROM clips WHERE id = '" + clip_id + "'");
  }
  std::string render_rows(const std::string& table, const std::string& clip_id) {
    return text("SELECT COALESCE(group_concat(job_kind || ':' || status || ':' || COALESCE(output_relpath, '-') || "
                "':' || COALESCE(current_job_id, '-'), ','), '') FROM (SELECT * FROM " +
                table + " WHERE clip_id = '" + clip_id + "' ORDER BY job_kind)");
  }
  std::vector<fs::path> archived_files() {
    std::vector<fs::path> out;
    if (fs::exists(data / "removed-renders"))
      for (const auto& e : fs::directory_iterator(data / "removed-renders")) out.push_back(e.path());
    return out;
  }
  std::string message(const Result<void>& r) { return r ? "ok" : r.error().display(); }
};

TEST_F(RemovedRender, RemoveThenRestoreMovesFileAndRows) {
  const std::string rows = "export:failed:-:-,render:completed:Tovra/renders/k.mp4:job-1";
  ok(run(Direction::Remove, k));
  EXPECT_FALSE(fs::exists(data / "renders" / "k.mp4"));
  auto archived = archived_files();
  ASSERT_EQ(archived.size(), 1u);
  EXPECT_EQ(archived[0].extension(), ".mp4");
  EXPECT_TRUE(ids::is_uuid(archived[0].stem().string()));
  EXPECT_EQ(test::read_file(archived[0]), "master-bytes");
  EXPECT_EQ(clip_state(k), "ready|render|1");
  EXPECT_EQ(render_rows("clip_render_state", k), "");
  EXPECT_EQ(render_rows("removed_render_states", k), rows);
  auto canonical_data = fs::canonical(data);
  EXPECT_EQ(text("SELECT original_path || '|' || archived_path || '|' || clip_status || '|' || clip_step || '|' || "
                 "deleted_revision FROM removed_render_results"),
            (canonical_data / "renders" / "k.mp4").string() + "|" + fs::canonical(archived[0]).string() +
                "|done|export|1");
  EXPECT_EQ(scalar("SELECT revision FROM projects"), 1);

  ok(run(Direction::Restore, k));
  EXPECT_EQ(test::read_file(data / "renders" / "k.mp4"), "master-bytes");
  EXPECT_TRUE(archived_files().empty());
  EXPECT_EQ(clip_state(k), "done|export|2");
  EXPECT_EQ(render_rows("clip_render_state", k), rows);
  EXPECT_EQ(render_rows("removed_render_states", k), "");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM removed_render_results"), 0);
  EXPECT_EQ(scalar("SELECT revision FROM projects"), 2);

  // A second restore finds no archive row.
  auto again = run(Direction::Restore, k);
  EXPECT_EQ(message(again), "database error: Query returned no rows");
}

TEST_F(RemovedRender, RefusalsChangeNothing) {
  EXPECT_EQ(message(run(Direction::Remove, k, true)), "invalid: รอให้งานของคลิปนี้เสร็จก่อน");
  for (const char* status : {"queued", "rendering"}) {
    ok(conn.execute("UPDATE clips SET status = ?1 WHERE id = ?2", status, k));
    EXPECT_EQ(message(run(Direction::Remove, k)), "invalid: รอให้งานที่กำลังทำเสร็จก่อน");
  }
  ok(conn.execute("UPDATE clips SET status = 'done' WHERE id = ?1", k));

  auto bare = clip("bare");
  EXPECT_EQ(message(run(Direction::Remove, bare)), "invalid: ยังไม่มีผลตัดให้ลบ");

  // Outside the data folder (though inside the footage folder), or not exactly ".mp4".
  test::write_file(footage / "loose.mp4", "x");
  test::write_file(data / "renders" / "upper.MP4", "x");
  for (const char* relpath : {"loose.mp4", "Tovra/renders/upper.MP4", "Tovra/../loose.mp4"}) {
    auto other = clip(relpath);
    complete(other, relpath);
    EXPECT_EQ(message(run(Direction::Remove, other)), "invalid: ไฟล์นี้อยู่นอกโฟลเดอร์ผลตัด") << relpath;
  }
  auto missing = clip("missing");
  complete(missing, "Tovra/renders/gone.mp4");
  EXPECT_EQ(run(Direction::Remove, missing).error().kind(), AppError::Kind::Io);

  EXPECT_EQ(clip_state(k), "done|export|0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM removed_render_states"), 0);
  EXPECT_EQ(scalar("SELECT revision FROM projects"), 0);
  EXPECT_TRUE(fs::exists(data / "renders" / "k.mp4"));
  EXPECT_TRUE(archived_files().empty());
  EXPECT_EQ(message(change(conn, "project.sqlite3", pid, k, Direction::Remove, nullptr)), "invalid: ไม่พบโฟลเดอร์งาน");
}

TEST_F(RemovedRender, SharedMasterIsCopiedAndRestoreKeepsIdenticalFile) {
  auto twin = clip("twin");
  complete(twin, "Tovra/./renders/k.mp4");
  ok(run(Direction::Remove, k));
  EXPECT_EQ(test::read_file(data / "renders" / "k.mp4"), "master-bytes");
  ASSERT_EQ(archived_files().size(), 1u);

  ok(run(Direction::Restore, k));
  EXPECT_EQ(test::read_file(data / "renders" / "k.mp4"), "master-bytes");
  EXPECT_TRUE(archived_files().empty());
  EXPECT_EQ(clip_state(k), "done|export|2");
}

TEST_F(RemovedRender, RestoreRefusedAfterEditOrWhenAnotherFileSitsThere) {
  ok(run(Direction::Remove, k));
  auto archived = archived_files().at(0);

  ok(conn.execute("UPDATE clips SET revision = revision + 1 WHERE id = ?1", k));
  EXPECT_EQ(message(run(Direction::Restore, k)), "invalid: คลิปมีการแก้ไขแล้ว ไม่สามารถเลิกทำการลบได้");
  ok(conn.execute("UPDATE clips SET revision = revision - 1 WHERE id = ?1", k));

  test::write_file(data / "renders" / "k.mp4", "a newer render");
  EXPECT_EQ(message(run(Direction::Restore, k)), "invalid: มีไฟล์ใหม่ที่ตำแหน่งเดิมแล้ว ไม่เขียนทับ");
  EXPECT_EQ(test::read_file(data / "renders" / "k.mp4"), "a newer render");
  EXPECT_EQ(test::read_file(archived), "master-bytes");
  EXPECT_EQ(clip_state(k), "ready|render|1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM removed_render_results"), 1);
  EXPECT_EQ(scalar("SELECT revision FROM projects"), 1);
}

TEST_F(RemovedRender, RestoreTrustsNoStoredPathOutsideTheDataFolder) {
  ok(run(Direction::Remove, k));
  auto archived = fs::canonical(archived_files().at(0));
  auto outside = fs::canonical(dir.path()) / "elsewhere";
  fs::create_directories(outside);
  test::write_file(outside / "secret.mp4", "not ours");

  const std::pair<std::string, std::string> crafted[] = {
      {(outside / "planted.mp4").string(), archived.string()},                  // destination outside
      {(fs::canonical(data) / ".." / "k.mp4").string(), archived.string()},     // climbs out by ".."
      {(fs::canonical(data) / "renders" / "k.mp4").string(), (outside / "secret.mp4").string()},  // source outside
      {archived.string(), archived.string()},  // one file named twice
  };
  for (const auto& [original, archived_path] : crafted) {
    ok(conn.execute("UPDATE removed_render_results SET original_path = ?1, archived_path = ?2 WHERE clip_id = ?3",
                 original, archived_path, k));
    EXPECT_EQ(message(run(Direction::Restore, k)), "invalid: ไม่สามารถย้ายผลตัดได้อย่างปลอดภัย") << original;
  }
  EXPECT_FALSE(fs::exists(outside / "planted.mp4"));
  EXPECT_FALSE(fs::exists(footage / "k.mp4"));
  EXPECT_EQ(test::read_file(outside / "secret.mp4"), "not ours");
  EXPECT_EQ(test::read_file(archived), "master-bytes");
  EXPECT_EQ(clip_state(k), "ready|render|1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM removed_render_states"), 2);

  // A link inside the data folder that leads out is resolved, not followed blindly.
  fs::create_directory_symlink(outside, data / "escape");
  ok(conn.execute("UPDATE removed_render_results SET original_path = ?1, archived_path = ?2 WHERE clip_id = ?3",
               (data / "escape" / "planted.mp4").string(), archived.string(), k));
  EXPECT_EQ(message(run(Direction::Restore, k)), "invalid: ไม่สามารถย้ายผลตัดได้อย่างปลอดภัย");
  EXPECT_FALSE(fs::exists(outside / "planted.mp4"));
}

TEST(SameFileContents, ComparesBytes) {
  test::TempDir dir;
  auto p = [&](const char* n) { return dir.path() / n; };
  test::write_file(p("e1"), "");
  test::write_file(p("e2"), "");
  std::string big(200000, 'a');
  test::write_file(p("b1"), big);
  test::write_file(p("b2"), big);
  big.back() = 'b';
  test::write_file(p("b3"), big);
  test::write_file(p("short"), "abc");
  EXPECT_TRUE(ok(same_file_contents(p("e1"), p("e2"))));
  EXPECT_TRUE(ok(same_file_contents(p("b1"), p("b2"))));
  EXPECT_FALSE(ok(same_file_contents(p("b1"), p("b3"))));
  EXPECT_FALSE(ok(same_file_contents(p("b1"), p("short"))));
  EXPECT_EQ(same_file_contents(p("b1"), p("missing")).error().kind(), AppError::Kind::Io);
}

}  // namespace
}  // namespace tovra::db::removed_render

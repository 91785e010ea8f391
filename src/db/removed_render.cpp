#include "db/removed_render.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "db/transact.hpp"
#include "ids.hpp"
#include "models/clip.hpp"
#include "path/contain.hpp"
#include "text/utf8.hpp"

namespace tovra::db::removed_render {

namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

AppError errno_error(const fs::path& p) { return AppError::io(std::error_code(errno, std::generic_category()), p.string()); }

Result<File> open_read(const fs::path& p) {
  File f(std::fopen(p.c_str(), "rb"));
  if (!f) return fail(errno_error(p));
  return f;
}

AppError refused(const char* text) { return AppError::invalid(text); }

std::string stored(const fs::path& p) { return text::to_valid_utf8(p.string()); }

struct ClipRow {
  std::string status;
  std::string step;
  int64_t revision;
};

struct Move {
  fs::path source;
  fs::path destination;
  bool shared = false;
};

// Remove: archive the clip's rows and pick where its master goes.
Result<Move> archive_rows(Connection& conn, const fs::path& data_folder, const fs::path& footage_folder,
                          const std::string& clip_id, const ClipRow& clip) {
  auto relpath = TRY(conn.query_optional(
      "SELECT output_relpath FROM clip_render_state WHERE clip_id = ?1 AND job_kind = 'render' "
      "AND status = 'completed' AND output_relpath IS NOT NULL",
      [](Statement& s) { return s.text(0); }, clip_id));
  if (!relpath) return fail(refused("ยังไม่มีผลตัดให้ลบ"));
  auto source = TRY(path::canonicalize(footage_folder / *relpath));
  if (!path::is_strictly_within(source, data_folder) || source.extension() != ".mp4")
    return fail(refused("ไฟล์นี้อยู่นอกโฟลเดอร์ผลตัด"));

  bool shared = false;
  auto others = TRY(conn.query_all(
      "SELECT output_relpath FROM clip_render_state WHERE clip_id <> ?1 AND output_relpath IS NOT NULL",
      [](Statement& s) { return s.text(0); }, clip_id));
  for (const auto& other : others) {
    auto resolved = path::canonicalize(footage_folder / other);
    if (resolved && *resolved == source) {
      shared = true;
      break;
    }
  }

  auto archive = data_folder / "removed-renders";
  std::error_code ec;
  fs::create_directories(archive, ec);
  if (ec) return fail(AppError::io(ec, archive.string()));
  auto destination = archive / (ids::uuid_v4() + ".mp4");

  TRY(conn.execute("DELETE FROM removed_render_states WHERE clip_id = ?1", clip_id));
  TRY(conn.execute("INSERT INTO removed_render_states SELECT * FROM clip_render_state WHERE clip_id = ?1", clip_id));
  TRY(conn.execute(
      "INSERT OR REPLACE INTO removed_render_results (clip_id, original_path, archived_path, clip_status, clip_step, "
      "deleted_revision) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      clip_id, stored(source), stored(destination), clip.status, clip.step, clip.revision + 1));
  TRY(conn.execute("DELETE FROM clip_render_state WHERE clip_id = ?1", clip_id));
  TRY(conn.execute(
      "UPDATE clips SET status = 'ready', current_step = 'render', revision = revision + 1 WHERE id = ?1", clip_id));
  return Move{source, destination, shared};
}

// Restore: put the archived rows back and read where the master came from.
Result<Move> restore_rows(Connection& conn, const std::string& clip_id, const ClipRow& clip) {
  struct Archived {
    std::string original, archived, status, step;
    int64_t deleted_revision;
  };
  auto row = TRY(conn.query_row(
      "SELECT original_path, archived_path, clip_status, clip_step, deleted_revision FROM removed_render_results "
      "WHERE clip_id = ?1",
      [](Statement& s) { return Archived{s.text(0), s.text(1), s.text(2), s.text(3), s.int64(4)}; }, clip_id));
  if (clip.revision != row.deleted_revision) return fail(refused("คลิปมีการแก้ไขแล้ว ไม่สามารถเลิกทำการลบได้"));
  TRY(conn.execute("DELETE FROM clip_render_state WHERE clip_id = ?1", clip_id));
  TRY(conn.execute("INSERT INTO clip_render_state SELECT * FROM removed_render_states WHERE clip_id = ?1", clip_id));
  TRY(conn.execute("UPDATE clips SET status = ?1, current_step = ?2, revision = revision + 1 WHERE id = ?3",
                   row.status, row.step, clip_id));
  TRY(conn.execute("DELETE FROM removed_render_states WHERE clip_id = ?1", clip_id));
  TRY(conn.execute("DELETE FROM removed_render_results WHERE clip_id = ?1", clip_id));
  return Move{row.archived, row.original, false};
}

// Paths read from the database are trusted only once resolved inside the data folder.
bool resolves_inside(const fs::path& p, const fs::path& data_folder, bool must_exist, fs::path& resolved) {
  auto r = must_exist ? path::canonicalize(p) : path::canonicalize_for_create(p);
  if (!r || !path::is_strictly_within(*r, data_folder)) return false;
  resolved = *r;
  return true;
}

}  // namespace

Result<bool> same_file_contents(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  auto size_a = fs::file_size(a, ec);
  if (ec) return fail(AppError::io(ec, a.string()));
  auto size_b = fs::file_size(b, ec);
  if (ec) return fail(AppError::io(ec, b.string()));
  if (size_a != size_b) return false;

  auto fa = TRY(open_read(a));
  auto fb = TRY(open_read(b));
  std::setvbuf(fb.get(), nullptr, _IOFBF, 8192);
  std::vector<char> chunk_a(65536), chunk_b(65536);
  while (true) {
    size_t n = std::fread(chunk_a.data(), 1, chunk_a.size(), fa.get());
    if (n == 0) {
      if (std::ferror(fa.get())) return fail(errno_error(a));
      return true;
    }
    size_t m = std::fread(chunk_b.data(), 1, n, fb.get());
    if (m != n) {
      if (std::ferror(fb.get())) return fail(errno_error(b));
      return fail(AppError::io(std::make_error_code(std::errc::io_error), b.string() + ": file ended early"));
    }
    if (std::memcmp(chunk_a.data(), chunk_b.data(), n) != 0) return false;
  }
}

Result<void> change(Connection& conn, const fs::path& db_path, const std::string& project_id,
                    const std::string& clip_id, Direction direction, const LiveJobCheck& has_live_job) {
  if (has_live_job && TRY(has_live_job(project_id, clip_id))) return fail(refused("รอให้งานของคลิปนี้เสร็จก่อน"));
  if (!db_path.has_parent_path()) return fail(refused("ไม่พบโฟลเดอร์งาน"));
  auto data_folder = TRY(path::canonicalize(db_path.parent_path()));
  if (!data_folder.has_parent_path() || data_folder.parent_path() == data_folder)
    return fail(refused("ไม่พบโฟลเดอร์คลิป"));
  auto footage_folder = data_folder.parent_path();

  enum class Step { None, Copied, Renamed } step = Step::None;
  fs::path source, destination;
  bool already_in_place = false;
  auto moved = transact(conn, Tx::Deferred, [&]() -> Result<void> {
    auto clip = TRY(conn.query_row("SELECT status, current_step, revision FROM clips WHERE id = ?1",
                                   [](Statement& s) { return ClipRow{s.text(0), s.text(1), s.int64(2)}; }, clip_id));
    const auto status = models::clip_status(clip.status);
    if (status == models::ClipStatus::Queued || status == models::ClipStatus::Rendering)
      return fail(refused("รอให้งานที่กำลังทำเสร็จก่อน"));

    Move move = direction == Direction::Remove
                    ? TRY(archive_rows(conn, data_folder, footage_folder, clip_id, clip))
                    : TRY(restore_rows(conn, clip_id, clip));

    if (!resolves_inside(move.source, data_folder, true, source) ||
        !resolves_inside(move.destination, data_folder, false, destination))
      return fail(refused("ไม่สามารถย้ายผลตัดได้อย่างปลอดภัย"));
    // A row naming one file twice would count it "already in place" and then delete it.
    if (source == destination) return fail(refused("ไม่สามารถย้ายผลตัดได้อย่างปลอดภัย"));

    std::error_code ec;
    if (fs::exists(destination, ec)) {
      if (direction == Direction::Restore) already_in_place = TRY(same_file_contents(destination, source));
      if (!already_in_place) return fail(refused("มีไฟล์ใหม่ที่ตำแหน่งเดิมแล้ว ไม่เขียนทับ"));
    } else if (ec) {
      return fail(AppError::io(ec, destination.string()));
    }

    TRY(conn.execute("UPDATE projects SET revision = revision + 1 WHERE id = ?1", project_id));

    // The file moves last: a failure after it can only be the commit, undone below.
    if (move.shared) {
      fs::copy_file(source, destination, fs::copy_options::none, ec);
      if (ec) return fail(AppError::io(ec, destination.string()));
      step = Step::Copied;
    } else if (!already_in_place) {
      fs::rename(source, destination, ec);
      if (ec) return fail(AppError::io(ec, source.string()));
      step = Step::Renamed;
    }
    return {};
  });
  if (!moved) {
    std::error_code undo;
    if (step == Step::Copied) fs::remove(destination, undo);
    if (step == Step::Renamed) fs::rename(destination, source, undo);
    return moved;
  }
  if (already_in_place) {
    std::error_code ignored;
    fs::remove(source, ignored);
  }
  return {};
}

}  // namespace tovra::db::removed_render

#include "db/damaged.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "hash/sha256.hpp"

namespace tovra::db {
namespace {

namespace fs = std::filesystem;

bool is_damage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

AppError errno_error(const std::string& what) {
  return AppError::io(std::error_code(errno, std::generic_category()), what);
}

Result<std::string> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(errno_error("read " + path.string()));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(errno_error("read " + path.string()));
  return bytes;
}

// Writes `bytes` at `dest` owner-only (the database holds the MCP token),
// flushed, under a temporary name first so a half copy never carries the name.
Result<void> write_owner_only(const fs::path& dest, const std::string& bytes) {
  const fs::path temp = dest.string() + ".part";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_error("create " + temp.string()));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto e = errno_error("write " + temp.string());
      ::close(fd);
      ::unlink(temp.c_str());
      return fail(e);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    auto e = errno_error("flush " + temp.string());
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(e);
  }
  ::close(fd);
  if (::rename(temp.c_str(), dest.c_str()) != 0) {
    auto e = errno_error("rename " + temp.string());
    ::unlink(temp.c_str());
    return fail(e);
  }
  if (int dir = ::open(dest.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

std::optional<std::string> damage_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size == 0) return std::nullopt;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  std::optional<std::string> damage;
  if (rc != SQLITE_OK) {
    if (is_damage(rc)) damage = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return damage;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* check = nullptr;
  rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(check)) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
      const std::string verdict = text ? text : "";
      if (verdict != "ok" && !damage) damage = verdict;
    }
  }
  if (!damage && rc != SQLITE_DONE && is_damage(rc)) damage = sqlite3_errmsg(db);
  sqlite3_finalize(check);
  sqlite3_close(db);
  return damage;
}

Result<fs::path> keep_damaged_copy(const fs::path& path) {
  const std::string main_bytes = TRY(read_bytes(path));
  const fs::path wal = path.string() + "-wal";
  std::optional<std::string> wal_bytes;
  std::error_code ec;
  if (fs::exists(wal, ec)) wal_bytes = TRY(read_bytes(wal));
  // Named by content: launching again on the same damaged file keeps no second copy.
  const std::string tag = hash::sha256_hex(main_bytes + wal_bytes.value_or("")).substr(0, 12);
  const fs::path copy = path.string() + ".damaged-" + tag;
  if (fs::exists(copy, ec)) return copy;
  if (wal_bytes) TRY(write_owner_only(copy.string() + "-wal", *wal_bytes));
  TRY(write_owner_only(copy, main_bytes));
  return copy;
}

Result<void> refuse_damaged(const fs::path& path) {
  auto damage = damage_of(path);
  if (!damage) return {};
  std::string text = "CONTROL_DB_DAMAGED: the control database " + path.string() + " is damaged (" + *damage +
                     "); it was left untouched";
  auto copy = keep_damaged_copy(path);
  if (copy)
    text += ", and a copy was kept at " + copy->string();
  else
    text += ", but no copy could be kept beside it (" + copy.error().display() + ")";
  text += ". Move the damaged file away to start with a fresh control database, or put a good copy in its place";
  return fail(AppError::db(std::move(text), SQLITE_CORRUPT));
}

}  // namespace tovra::db

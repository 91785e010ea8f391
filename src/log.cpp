#include "log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "time.hpp"

namespace tovra::log {
namespace {

struct Sink {
  std::mutex mu;
  bool to_stdout = true;
  std::filesystem::path file;
  std::FILE* fp = nullptr;
  uint64_t size = 0;
  uint64_t max_bytes = 5'000'000;
  int keep = 3;
  std::function<void(Level, const std::string&)> observer;
};

Sink& sink() {
  static Sink* s = new Sink();  // never destroyed: threads may log during exit
  return *s;
}

std::filesystem::path rotated(const std::filesystem::path& f, int n) {
  return f.string() + "." + std::to_string(n);
}

// The log names the user's folders and projects: owner-only like every
// other file in the data folders, also when an older file was wider.
std::FILE* open_owner_only(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  (void)::fchmod(fd, 0600);
  std::FILE* fp = ::fdopen(fd, "a");
  if (!fp) ::close(fd);
  return fp;
}

void rotate_locked(Sink& s) {
  if (s.fp) std::fclose(s.fp);
  s.fp = nullptr;
  std::error_code ec;
  std::filesystem::remove(rotated(s.file, s.keep), ec);
  for (int i = s.keep - 1; i >= 1; --i) std::filesystem::rename(rotated(s.file, i), rotated(s.file, i + 1), ec);
  std::filesystem::rename(s.file, rotated(s.file, 1), ec);
  s.fp = open_owner_only(s.file);
  s.size = 0;
}

}  // namespace

const char* level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

std::string format_line(int64_t unix_secs, std::string_view target, Level level, std::string_view message) {
  std::time_t t = static_cast<std::time_t>(unix_secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string line = stamp;
  line += '[';
  line += target;
  line += "][";
  line += level_name(level);
  line += "] ";
  line += message;
  return line;
}

bool set_file(const std::filesystem::path& file, uint64_t max_bytes, int keep) {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  std::error_code ec;
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), ec);
    ::chmod(file.parent_path().c_str(), 0700);
  }
  if (s.fp) std::fclose(s.fp);
  s.file = file;
  s.max_bytes = max_bytes;
  s.keep = keep;
  s.fp = open_owner_only(file);
  s.size = s.fp ? std::filesystem::file_size(file, ec) : 0;
  if (ec) s.size = 0;
  return s.fp != nullptr;
}

void set_stdout(bool on) {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  s.to_stdout = on;
}

void set_observer(std::function<void(Level, const std::string&)> observer) {
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  s.observer = std::move(observer);
}

void write(Level level, Target target, std::string_view message) {
  if (level > Level::Info) return;  // debug and trace records are dropped
  std::string line = format_line(now_ms() / 1000, target.text(), level, message);
  Sink& s = sink();
  std::lock_guard lock(s.mu);
  if (s.observer) s.observer(level, line);
  line += '\n';
  if (s.to_stdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  if (s.fp) {
    if (s.size + line.size() > s.max_bytes && s.size > 0) rotate_locked(s);
    if (s.fp) {
      std::fwrite(line.data(), 1, line.size(), s.fp);
      std::fflush(s.fp);
      s.size += line.size();
    }
  }
}

}  // namespace tovra::log

#include <set>

namespace tovra::log {

void warn_once(Target target, std::string_view message) {
  static std::mutex mu;
  static auto* seen = new std::set<std::string>();
  std::string key = std::string(target.text()) + '\n' + std::string(message);
  {
    std::lock_guard lock(mu);
    if (!seen->insert(key).second) return;
  }
  warn(target, message);
}

}  // namespace tovra::log

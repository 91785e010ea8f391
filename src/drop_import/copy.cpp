#include "drop_import/copy.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>

#include "drop_import/file_text.hpp"
#include "drop_import/place.hpp"
#include "drop_import/target.hpp"
#include "env.hpp"
#include "folder/stale_files.hpp"
#include "ids.hpp"

namespace tovra::drop_import {
namespace fs = std::filesystem;
namespace {

constexpr size_t kChunk = 4 * 1024 * 1024;
constexpr auto kStalePartAge = std::chrono::seconds(86'400);
constexpr const char* kPartSuffix = ".tovra-part";

std::optional<fs::path> home_folder() {
  if (auto home = env::get("HOME"); home && !home->empty()) return fs::path(*home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return fs::path(pw->pw_dir);
  return std::nullopt;
}

// XDG_VIDEOS_DIR from user-dirs.dirs: "$HOME/…" or an absolute path.
std::optional<fs::path> videos_folder(const fs::path& home) {
  auto config = env::get("XDG_CONFIG_HOME");
  fs::path dirs = (config && fs::path(*config).is_absolute() ? fs::path(*config) : home / ".config") / "user-dirs.dirs";
  std::ifstream in(dirs);
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view kKey = "XDG_VIDEOS_DIR=\"";
    if (!line.starts_with(kKey)) continue;
    auto end = line.find('"', kKey.size());
    if (end == std::string::npos) return std::nullopt;
    std::string value = line.substr(kKey.size(), end - kKey.size());
    if (value.starts_with("$HOME")) return home / fs::path(value.substr(5)).relative_path();
    if (fs::path(value).is_absolute()) return fs::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

struct CopyFailure {
  int err = 0;  // errno, 0 when the failure is not an OS error
  std::string text;
};

CopyFailure os_failure(int err) { return {err, os_error_text(err)}; }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() { if (fd_ >= 0) ::close(fd_); fd_ = -1; }
  // Closes and reports the close error: data can first fail to land here.
  int close_checked() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

bool copy_range_unusable(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF || err == EPERM;
}

// Copies all of `in` to `out` in 4 MiB steps: in the kernel while it can, else
// through one buffer. Calls `on_bytes` with the running byte count.
std::optional<CopyFailure> copy_bytes(int in, int out, const std::function<void(uint64_t)>& on_bytes) {
  uint64_t so_far = 0;
  bool in_kernel = true;
  std::unique_ptr<char[]> buf;
  for (;;) {
    ssize_t n;
    if (in_kernel) {
      n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (copy_range_unusable(errno)) {
          in_kernel = false;
          continue;
        }
        return os_failure(errno);
      }
      if (n == 0) {
        // Some file systems answer 0 at once for files they cannot copy in
        // the kernel; reading tells a real empty file from those.
        if (so_far == 0) {
          in_kernel = false;
          continue;
        }
        return std::nullopt;
      }
    } else {
      if (!buf) buf = std::make_unique<char[]>(kChunk);
      n = ::read(in, buf.get(), kChunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return os_failure(errno);
      }
      if (n == 0) return std::nullopt;
      for (ssize_t put = 0; put < n;) {
        ssize_t w = ::write(out, buf.get() + put, static_cast<size_t>(n - put));
        if (w < 0) {
          if (errno == EINTR) continue;
          return os_failure(errno);
        }
        put += w;
      }
    }
    so_far += static_cast<uint64_t>(n);
    on_bytes(so_far);
  }
}

std::optional<CopyFailure> copy_one(const fs::path& source, const fs::path& dest,
                                    const std::function<void(uint64_t)>& on_bytes) {
  fs::path partial = dest;
  partial += "." + ids::random_hex(6) + kPartSuffix;

  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return os_failure(errno);
  Fd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (out.get() < 0) return os_failure(errno);

  auto failure = [&]() -> std::optional<CopyFailure> {
    if (auto f = copy_bytes(in.get(), out.get(), on_bytes)) return f;
    if (::fsync(out.get()) != 0) return os_failure(errno);
    if (int err = out.close_checked()) return os_failure(err);
    const CopyFailure taken{EEXIST, "name taken meanwhile"};
    if (something_at(dest)) return taken;
    testing::run_before_place_hook(dest);
    int err = place_no_replace(partial, dest);
    if (err == EEXIST) return taken;
    if (err != 0) return os_failure(err);
    return std::nullopt;
  }();
  if (failure) {
    out.reset();
    ::unlink(partial.c_str());
  }
  return failure;
}

std::string reason_for(const CopyFailure& f) {
  // Only a full device gets its own words; a quota error is an ordinary failure.
  if (f.err == ENOSPC) return "พื้นที่เครื่องเต็ม";
  return "คัดลอกไม่สำเร็จ (" + f.text + ")";
}

bool is_existing_dir(const std::string& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

Result<fs::path> drop_root() {
  auto home = home_folder();
  if (!home) return fail(AppError::other("หาโฟลเดอร์วิดีโอของเครื่องไม่เจอ"));
  auto videos = videos_folder(*home);
  return (videos ? *videos : *home / "Movies") / "Tovra";
}

Result<DropCopyReport> copy_into(const fs::path& folder, bool created, const std::vector<std::string>& paths,
                                 const ProgressFn& progress) {
  std::error_code ec;
  if (created) {
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder))
      return fail(AppError::other("สร้างโฟลเดอร์ไม่ได้: " + lossy(folder) + " (" +
                                  os_error_text(ec ? ec.value() : ENOTDIR) + ")"));
  } else if (!fs::is_directory(folder, ec)) {
    return fail(AppError::not_found("โฟลเดอร์ของโปรเจกต์ " + lossy(folder)));
  }

  // Partial files that a stopped run left more than a day ago.
  folder::remove_stale_files(folder, [](const std::string& name) { return name.ends_with(kPartSuffix); },
                             kStalePartAge);

  DropCopyReport report;
  report.folder = lossy(folder);
  report.created = created;

  std::vector<std::string> files;
  for (const auto& p : paths)
    if (!is_existing_dir(p)) files.push_back(p);
  const uint64_t count = files.size();

  uint64_t total = 0;
  for (const auto& p : files) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) total += static_cast<uint64_t>(st.st_size);
  }
  uint64_t done = 0;

  std::optional<fs::path> canonical_folder;
  if (auto c = fs::canonical(folder, ec); !ec) canonical_folder = c;

  for (uint64_t index = 0; index < count; ++index) {
    const std::string& from = files[index];
    const fs::path source(from);
    const auto name_part = file_name(source);
    const std::string name = name_part ? lossy(*name_part) : from;

    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      report.failed.push_back({from, "ไม่พบไฟล์นี้แล้ว"});
      continue;
    }
    if (canonical_folder && source.has_parent_path()) {
      std::error_code e;
      auto parent = fs::canonical(source.parent_path(), e);
      if (!e && parent == *canonical_folder) {
        report.skipped.push_back({from, "อยู่ในโฟลเดอร์นี้อยู่แล้ว"});
        continue;
      }
    }
    auto target = target_for(folder, source);
    if (!target) {
      report.failed.push_back({from, "คัดลอกไม่สำเร็จ (" + target.error().display() + ")"});
      continue;
    }
    if (!*target) {
      report.skipped.push_back({from, "มีไฟล์นี้อยู่แล้ว"});
      continue;
    }
    const fs::path dest = **target;

    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (progress) progress({name, index, count, done, total});
    auto failure = copy_one(source, dest, [&](uint64_t so_far) {
      if (progress) progress({name, index, count, done + so_far, total});
    });
    if (failure) report.failed.push_back({from, reason_for(*failure)});
    else report.copied.push_back({from, lossy(dest)});
    done += size;
  }

  if (created && report.copied.empty()) {
    std::error_code e;
    if (fs::is_empty(folder, e) && !e && fs::remove(folder, e) && !e) report.created = false;
  }
  return report;
}

}  // namespace tovra::drop_import

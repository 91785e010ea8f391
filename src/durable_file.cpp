#include "durable_file.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "ids.hpp"
#include "log.hpp"

namespace tovra::durable_file {
namespace {

constexpr const char* kLogTarget = "tovra::durable_file";

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }
AppError io_error(std::error_code ec) { return AppError::io(ec); }
AppError io_errno() { return io_error(last_error()); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closing reports its error: a failed close can mean lost data.
  int close() {
    int r = 0;
    if (fd_ >= 0) r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

fs::path folder_of(const fs::path& p) {
  fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

int full_flush(int fd) {
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r;
}

Result<void> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(io_errno());
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

void sync_folder_or_warn(int dir_fd, const fs::path& published, const fs::path& folder) {
  if (full_flush(dir_fd) != 0) {
    log::warn(kLogTarget, fmt::format("published {} but could not sync parent directory {}: {}; crash durability is uncertain",
                                      published.string(), folder.string(), last_error().message()));
  }
}

fs::path part_name(const fs::path& dest) {
  return folder_of(dest) / (dest.stem().string() + "." + ids::uuid_v4() + ".part");
}

bool is_permission(std::error_code ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         (ec.category() == std::generic_category() && (ec.value() == 1 || ec.value() == 13));
}

Result<void> create_exclusive(const fs::path& p, std::string_view bytes, bool flush) {
  Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.ok()) return fail(io_errno());
  TRY(write_all(fd.get(), bytes));
  if (flush && full_flush(fd.get()) != 0) return fail(io_errno());
  if (fd.close() != 0) return fail(io_errno());
  return {};
}

Result<void> flush_existing(const fs::path& p, int flags) {
  Fd fd(::open(p.c_str(), flags | O_CLOEXEC));
  if (!fd.ok()) return fail(io_errno());
  if (full_flush(fd.get()) != 0) return fail(io_errno());
  if (fd.close() != 0) return fail(io_errno());
  return {};
}

}  // namespace

Result<void> replace(const fs::path& from, const fs::path& to) {
  const fs::path folder = folder_of(to);
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return fail(io_errno());
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(io_errno());
  sync_folder_or_warn(dir.get(), to, folder);
  return {};
}

Result<void> write(const fs::path& dest, std::string_view bytes) {
  const fs::path temp = part_name(dest);
  auto done = [&]() -> Result<void> {
    TRY(create_exclusive(temp, bytes, true));
    return replace(temp, dest);
  }();
  if (!done) remove_quietly(temp);  // also when the creation itself failed
  return done;
}

Result<void> copy(const fs::path& source, const fs::path& dest) {
  const fs::path temp = part_name(dest);
  auto done = [&]() -> Result<void> {
    std::error_code ec;
    fs::copy_file(source, temp, fs::copy_options::none, ec);
    if (ec) return fail(io_error(ec));
    TRY(flush_existing(temp, O_RDONLY));
    return replace(temp, dest);
  }();
  if (!done) remove_quietly(temp);
  return done;
}

Result<bool> link_new(const fs::path& source, const fs::path& dest) {
  if (::link(source.c_str(), dest.c_str()) == 0) return false;
  const std::error_code link_error = last_error();
  if (link_error == std::errc::file_exists) return fail(io_error(link_error));
  log::info(kLogTarget, fmt::format("no hard link for {} ({}); copying instead", dest.string(), link_error.message()));

  const fs::path temp = folder_of(dest) / ("." + dest.filename().string() + "." + ids::uuid_v4() + ".linkcopy");
  auto done = [&]() -> Result<bool> {
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out.ok()) return fail(io_errno());
    {
      Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
      if (!in.ok()) return fail(io_errno());
      char buf[65536];
      for (;;) {
        ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0) {
          if (errno == EINTR) continue;
          return fail(io_errno());
        }
        if (n == 0) break;
        TRY(write_all(out.get(), std::string_view(buf, static_cast<size_t>(n))));
      }
    }
    if (full_flush(out.get()) != 0) return fail(io_errno());
    if (out.close() != 0) return fail(io_errno());
    struct stat st {};
    if (::lstat(dest.c_str(), &st) == 0) return fail(io_error(std::make_error_code(std::errc::file_exists)));
    // A plain rename would replace a name claimed since the check; ask the
    // kernel for a rename that never replaces, where the file system has one.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return fail(io_errno());
      if (::rename(temp.c_str(), dest.c_str()) != 0) return fail(io_errno());
    }
    return true;
  }();
  if (!done) remove_quietly(temp);
  return done;
}

fs::path versioned_sibling(const fs::path& path, int n) {
  const std::string name = path.filename().string();
  // Split at the last dot even when it is the first character: ".hidden"
  // becomes "-v2.hidden", so the versioned name keeps the type suffix that
  // programs choosing a format by extension look at.
  const auto dot = name.rfind('.');
  std::string stem = name, ext;
  if (dot != std::string::npos) {
    stem = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  std::string versioned = stem + "-v" + std::to_string(n) + (ext.empty() ? "" : "." + ext);
  return path.parent_path() / versioned;
}

void remove_when_free(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) log::warn(kLogTarget, fmt::format("keeping old master {} for a later render: {}", path.string(), ec.message()));
}

Result<StagedOutput> StagedOutput::create(const fs::path& dest) {
  std::string name = ".tovra-" + ids::uuid_v4() + ".part";
  const std::string ext = dest.extension().string();  // includes the dot
  if (!ext.empty() && ext != ".") name += ext;
  fs::path temp = folder_of(dest) / name;
  TRY(create_exclusive(temp, {}, false));
  return StagedOutput(std::move(temp), dest);
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : temp_(std::exchange(other.temp_, fs::path())), dest_(std::move(other.dest_)) {}

StagedOutput::~StagedOutput() {
  if (!temp_.empty()) remove_quietly(temp_);
}

Result<fs::path> StagedOutput::publish_or_version() && {
  TRY(flush_existing(temp_, O_WRONLY));
  auto first = replace(temp_, dest_);
  if (first) {
    temp_.clear();
    return dest_;
  }
  if (!is_permission(first.error().io_code())) return fail(first.error());

  for (int n = 2; n <= 99; ++n) {
    const fs::path candidate = versioned_sibling(dest_, n);
    const fs::path folder = folder_of(candidate);
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::error_code error;
    bool published = false;
    if (!dir.ok()) {
      error = last_error();
    } else if (::link(temp_.c_str(), candidate.c_str()) == 0) {
      if (::unlink(temp_.c_str()) == 0) {
        published = true;
      } else {
        error = last_error();
      }
    } else {
      error = last_error();
      if (error == std::errc::operation_not_supported || error.value() == EPERM) {
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0) {
          error = std::make_error_code(std::errc::file_exists);
        } else if (errno == ENOENT) {
          if (::rename(temp_.c_str(), candidate.c_str()) == 0) {
            published = true;
          } else {
            error = last_error();
          }
        } else {
          error = last_error();
        }
      }
    }
    if (published) {
      sync_folder_or_warn(dir.get(), candidate, folder);
      temp_.clear();
      return candidate;
    }
    if (error == std::errc::file_exists || is_permission(error)) continue;
    return fail(io_error(error));
  }
  return fail(first.error());
}

Result<fs::path> write_or_version(const fs::path& dest, std::string_view bytes) {
  StagedOutput staged = TRY(StagedOutput::create(dest));
  {
    Fd fd(::open(staged.temp().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd.ok()) return fail(io_errno());
    TRY(write_all(fd.get(), bytes));
    if (fd.close() != 0) return fail(io_errno());
  }
  return std::move(staged).publish_or_version();
}

}  // namespace tovra::durable_file

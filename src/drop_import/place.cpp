#include "drop_import/place.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace tovra::drop_import {
namespace {

std::atomic<testing::PlaceMethod> g_method{testing::PlaceMethod::Best};
std::mutex g_hook_mutex;
std::function<void(const std::filesystem::path&)> g_hook;

bool unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTTY; }

int reserve_then_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  // Only our own placeholder can stand at `to` now, so replacing it is safe.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    ::unlink(to.c_str());
    return err;
  }
  return 0;
}

int link_then_unlink(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    if (err == EPERM || err == EMLINK || unsupported(err)) return reserve_then_rename(from, to);
    return err;
  }
  if (::unlink(from.c_str()) != 0) {
    // Two names for one file is no move: take the new name back.
    int err = errno;
    ::unlink(to.c_str());
    return err;
  }
  return 0;
}

}  // namespace

int place_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  switch (g_method.load()) {
    case testing::PlaceMethod::LinkThenUnlink: return link_then_unlink(from, to);
    case testing::PlaceMethod::ReserveThenRename: return reserve_then_rename(from, to);
    case testing::PlaceMethod::Best: break;
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (unsupported(err)) return link_then_unlink(from, to);
  return err;
}

namespace testing {

void force_place_method(PlaceMethod method) { g_method = method; }

void set_before_place_hook(std::function<void(const std::filesystem::path&)> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

void run_before_place_hook(const std::filesystem::path& to) {
  std::function<void(const std::filesystem::path&)> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  if (hook) hook(to);
}

}  // namespace testing

}  // namespace tovra::drop_import

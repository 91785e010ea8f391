#include "account/file_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>

#include "durable_file.hpp"
#include "text/utf8.hpp"

namespace tovra::account {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

std::string random_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  uint64_t v = rng();
  for (int i = 0; i < 16; ++i, v >>= 4) out += kDigits[v & 15];
  return out;
}

}  // namespace

std::optional<std::string> FileStore::get() const {
  std::ifstream in(path(), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !text::is_valid_utf8(text)) return std::nullopt;
  auto trimmed = text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<void> FileStore::set(std::string_view value) const { return set_with(value, {}); }

Result<void> FileStore::set_with(std::string_view value, const std::function<bool()>& before_rename) const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return fail(AppError::io(ec, "cannot create " + folder_.string()));
  if (::chmod(folder_.c_str(), 0700) != 0) return fail(AppError::io(last_error(), "cannot protect " + folder_.string()));

  const fs::path temp = folder_ / ("." + slot_ + ".txt." + random_suffix() + ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(AppError::io(last_error(), "cannot create " + temp.string()));
  auto give_up = [&](std::error_code why, const std::string& what) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(AppError::io(why, what));
  };
  // The umask may only narrow 0600, but the mode is set again to be certain.
  if (::fchmod(fd, 0600) != 0) return give_up(last_error(), "cannot protect " + temp.string());
  for (size_t done = 0; done < value.size();) {
    ssize_t n = ::write(fd, value.data() + done, value.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(last_error(), "cannot write " + temp.string());
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return give_up(last_error(), "cannot flush " + temp.string());
  if (::close(fd) != 0) {
    auto why = last_error();
    ::unlink(temp.c_str());
    return fail(AppError::io(why, "cannot write " + temp.string()));
  }
  if (before_rename && !before_rename()) {
    ::unlink(temp.c_str());
    return fail(AppError::io_text("the key was not stored"));
  }
  if (auto placed = durable_file::replace(temp, path()); !placed) {
    ::unlink(temp.c_str());
    return fail(placed.error());
  }
  return {};
}

void FileStore::clear() const {
  std::error_code ec;
  fs::remove(path(), ec);
}

}  // namespace tovra::account

#include "shell/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <string>

#include "ids.hpp"

namespace tovra::shell {

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view content, unsigned mode) {
  std::error_code ec;
  auto parent = path.parent_path();
  if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(AppError::io(ec, "create " + parent.string()));
    ::chmod(parent.c_str(), 0700);
  }
  auto temp = path;
  temp += ".tmp-" + ids::random_hex(6);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(AppError::io(std::error_code(errno, std::system_category()), "create " + temp.string()));
  ::fchmod(fd, mode);  // the umask must not widen or narrow what was asked for
  size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return fail(AppError::io(std::error_code(err, std::system_category()), "write " + temp.string()));
    }
    written += static_cast<size_t>(n);
  }
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail(AppError::io(std::error_code(err, std::system_category()), "replace " + path.string()));
  }
  if (int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::optional<uint16_t> read_port_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text)) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

Result<void> write_port_file(const std::filesystem::path& path, uint16_t port) {
  return write_file_atomic(path, std::to_string(port) + "\n", 0600);
}

}  // namespace tovra::shell

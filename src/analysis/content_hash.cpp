#include "analysis/content_hash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "hash/sha256.hpp"

namespace tovra::analysis {

Result<std::string> hash_file(const std::filesystem::path& path, const CancelHook& cancelled) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(AppError::io(std::error_code(errno, std::generic_category())));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  hash::Sha256 digest;
  std::vector<char> buf(65536);
  for (;;) {
    if (cancelled && cancelled()) return fail(AppError::invalid("CANCELED"));
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      // A read is never retried, except the signal interruption that read no byte.
      if (errno == EINTR) continue;
      return fail(AppError::io(std::error_code(errno, std::generic_category())));
    }
    if (n == 0) break;
    digest.update(buf.data(), static_cast<size_t>(n));
  }
  return digest.hex_digest();
}

}  // namespace tovra::analysis

#include "drop_import/fingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "hash/sha256.hpp"

namespace tovra::drop_import {
namespace {

constexpr uint64_t kMiB = 1024 * 1024;

AppError os_error(int err) { return AppError::io(std::error_code(err, std::system_category())); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Result<int> open_read(const std::filesystem::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error(errno));
  return fd;
}

Result<uint64_t> size_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(os_error(errno));
  return static_cast<uint64_t>(st.st_size);
}

// Reads until `len` bytes or end of file; returns the count read.
Result<size_t> read_full(int fd, uint8_t* buf, size_t len) {
  size_t got = 0;
  while (got < len) {
    ssize_t n = ::read(fd, buf + got, len - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace

Result<Fingerprint> fingerprint(const std::filesystem::path& file) {
  Fd fd(TRY(open_read(file)));
  uint64_t size = TRY(size_of(fd.get()));
  hash::Sha256 sha;
  uint8_t size_le[8];
  for (int i = 0; i < 8; ++i) size_le[i] = static_cast<uint8_t>(size >> (8 * i));
  sha.update(size_le, sizeof size_le);

  std::vector<uint8_t> buf(kMiB);
  if (size <= 2 * kMiB) {
    for (;;) {
      size_t n = TRY(read_full(fd.get(), buf.data(), buf.size()));
      sha.update(buf.data(), n);
      if (n < buf.size()) break;
    }
  } else {
    size_t n = TRY(read_full(fd.get(), buf.data(), kMiB));
    sha.update(buf.data(), n);
    if (::lseek(fd.get(), static_cast<off_t>(size - kMiB), SEEK_SET) < 0) return fail(os_error(errno));
    n = TRY(read_full(fd.get(), buf.data(), kMiB));
    sha.update(buf.data(), n);
  }
  return sha.digest();
}

Result<bool> same_content(const std::filesystem::path& a, const std::filesystem::path& b) {
  Fd fa(TRY(open_read(a)));
  Fd fb(TRY(open_read(b)));
  if (TRY(size_of(fa.get())) != TRY(size_of(fb.get()))) return false;
  constexpr size_t kChunk = 4 * kMiB;
  std::vector<uint8_t> ba(kChunk), bb(kChunk);
  for (;;) {
    size_t na = TRY(read_full(fa.get(), ba.data(), kChunk));
    size_t nb = TRY(read_full(fb.get(), bb.data(), kChunk));
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
    if (na < kChunk) return true;
  }
}

}  // namespace tovra::drop_import

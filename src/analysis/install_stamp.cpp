#include "analysis/install_stamp.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "binaries/binaries.hpp"
#include "durable_file.hpp"
#include "hash/sha256.hpp"
#include "ids.hpp"
#include "text/utf8.hpp"

namespace tovra::analysis::read_by {
namespace fs = std::filesystem;
namespace {

constexpr const char* kOsName = "linux";
constexpr const char* kArchName = "x86_64";
constexpr const char* kIdFile = "media-install-id";
constexpr uint64_t kMiB = 1048576;

std::optional<std::string> read_id(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !text::is_valid_utf8(text)) return std::nullopt;
  const std::string_view id = text::trim(text);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

// Threads of this process make the identifier one at a time; other processes
// are kept apart by the file appearing whole (see `create_whole`).
std::mutex& create_mu() {
  static auto* mu = new std::mutex();
  return *mu;
}

enum class Created { Yes, Exists };

// The identifier file appears with its content or not at all: the text is
// staged and flushed under a name of its own, then linked to the real name,
// which fails when that name exists. A second start thus never reads an
// identifier file that the first has created but not yet written.
Result<Created> create_whole(const fs::path& file, const std::string& content) {
  const fs::path staged = file.parent_path() / (file.filename().string() + "." + ids::uuid_v4() + ".new");
  TRY(durable_file::write(staged, content));
  auto linked = durable_file::link_new(staged, file);
  std::error_code ec;
  fs::remove(staged, ec);
  if (linked) return Created::Yes;
  if (linked.error().io_code() == std::errc::file_exists) return Created::Exists;
  return fail(linked.error());
}

bool read_exact_or_eof(int fd, uint64_t count, hash::Sha256& digest) {
  std::vector<char> buf(65536);
  while (count > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count, buf.size()));
    const ssize_t n = ::read(fd, buf.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    digest.update(buf.data(), static_cast<size_t>(n));
    count -= static_cast<uint64_t>(n);
  }
  return true;
}

std::optional<std::string> fingerprint_of(const fs::path& tool) {
  const int fd = ::open(tool.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size < 0) return std::nullopt;
  const auto length = static_cast<uint64_t>(st.st_size);
  hash::Sha256 digest;
  if (!read_exact_or_eof(fd, std::min(length, kMiB), digest)) return std::nullopt;
  if (length > kMiB) {
    const uint64_t tail = std::min(length - kMiB, kMiB);
    if (::lseek(fd, static_cast<off_t>(length - tail), SEEK_SET) < 0) return std::nullopt;
    if (!read_exact_or_eof(fd, tail, digest)) return std::nullopt;
  }
  return fmt::format("{}:{}", length, digest.hex_digest());
}

}  // namespace

std::string host_name() {
  std::vector<char> buf(HOST_NAME_MAX + 2, '\0');
  if (::gethostname(buf.data(), buf.size() - 1) != 0) return {};
  return text::to_valid_utf8(std::string_view(buf.data()));
}

std::string tool_fingerprint(const fs::path& tool) { return fingerprint_of(tool).value_or(tool.string()); }

std::string install_id_in(const std::optional<fs::path>& data_dir) {
  if (!data_dir) return host_name();
  const fs::path file = *data_dir / kIdFile;
  if (auto id = read_id(file)) return *id;

  std::lock_guard lock(create_mu());
  if (auto id = read_id(file)) return *id;  // made by another thread meanwhile
  std::error_code ec;
  fs::create_directories(*data_dir, ec);
  if (ec) return host_name();
  const std::string uuid = ids::uuid_v4();
  auto created = create_whole(file, uuid);
  if (created && *created == Created::Yes) return uuid;
  // It exists (an empty file, or made by another start meanwhile), or could not be made.
  if (auto id = read_id(file)) return *id;
  if (!durable_file::write(file, uuid)) return host_name();
  return uuid;
}

std::string install_id() { return install_id_in(binaries::app_data_dir()); }

std::string install_stamp_from(const std::string& id, const fs::path& ffmpeg, const fs::path& ffprobe) {
  hash::Sha256 stamp;
  stamp.update(fmt::format("{}|{}|{}", id, kOsName, kArchName));
  for (const fs::path* tool : {&ffmpeg, &ffprobe}) {
    stamp.update(std::string_view("\0tool\0", 6));
    stamp.update(tool_fingerprint(*tool));
  }
  return stamp.hex_digest();
}

std::string install_stamp() {
  return install_stamp_from(install_id(), binaries::path(binaries::Tool::Ffmpeg),
                            binaries::path(binaries::Tool::Ffprobe));
}

}  // namespace tovra::analysis::read_by

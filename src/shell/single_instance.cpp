#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <utility>

#include "env.hpp"
#include "hash/sha256.hpp"
#include "log.hpp"

namespace tovra::shell {
namespace {

constexpr std::string_view kTarget = "tovra::shell";
constexpr std::string_view kShowRequest = "show\n";

AppError errno_error(const std::string& what) {
  return AppError::io(std::error_code(errno, std::system_category()), what);
}

bool fill_address(sockaddr_un& addr, const std::filesystem::path& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// Waits up to `ms` for `fd` to be readable.
bool wait_readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

// The socket path the lock holder wrote into the lock file; empty while it
// has not written it yet.
std::filesystem::path recorded_socket(int lock_fd) {
  char buf[512];
  ssize_t n = ::pread(lock_fd, buf, sizeof buf, 0);
  if (n <= 0) return {};
  std::string_view text(buf, static_cast<size_t>(n));
  auto end = text.find('\n');
  if (end == std::string_view::npos) return {};  // not completely written yet
  return std::filesystem::path(std::string(text.substr(0, end)));
}

// Records where this instance listens, for launches with another runtime folder.
Result<void> record_socket(int lock_fd, const std::filesystem::path& socket_path) {
  const std::string line = socket_path.native() + "\n";
  if (::ftruncate(lock_fd, 0) != 0 || ::pwrite(lock_fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
    return fail(errno_error("write instance.lock"));
  return {};
}

// Asks the first instance to show its window; retries while it is still
// starting (it may not have recorded or bound its socket yet).
bool ask_first_instance(int lock_fd) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline) {
    sockaddr_un addr{};
    const auto socket_path = recorded_socket(lock_fd);
    if (socket_path.empty() || !fill_address(addr, socket_path)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool ok = ::send(fd, kShowRequest.data(), kShowRequest.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(kShowRequest.size());
      char reply[8] = {};
      if (ok && wait_readable(fd, 2000)) ok = ::recv(fd, reply, sizeof reply - 1, 0) > 0;
      ::close(fd);
      return ok;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

std::filesystem::path SingleInstance::default_folder(const std::filesystem::path& data_dir) {
  if (auto runtime = env::get("XDG_RUNTIME_DIR"); runtime && std::filesystem::path(*runtime).is_absolute())
    return std::filesystem::path(*runtime) / "app.tovra.desktop";
  return data_dir;
}

std::filesystem::path SingleInstance::socket_path(const std::filesystem::path& lock_folder,
                                                  const std::filesystem::path& socket_folder) {
  if (socket_folder == lock_folder) return socket_folder / "instance.sock";
  return socket_folder / ("instance-" + hash::sha256_hex(lock_folder.native()).substr(0, 16) + ".sock");
}

Result<SingleInstance::Outcome> SingleInstance::acquire(const std::filesystem::path& lock_folder,
                                                        const std::filesystem::path& socket_folder,
                                                        std::function<void()> on_second_launch) {
  std::error_code ec;
  std::filesystem::create_directories(lock_folder, ec);
  if (ec) return fail(AppError::io(ec, "create " + lock_folder.string()));

  // The lock belongs to the data folder: two launches on one data folder must
  // never both run, whatever their runtime folders.
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  auto lock_path = lock_folder / "instance.lock";
  self->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (self->lock_fd_ < 0) return fail(errno_error("open " + lock_path.string()));
  if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail(errno_error("lock " + lock_path.string()));
    const bool answered = ask_first_instance(self->lock_fd_);
    ::close(std::exchange(self->lock_fd_, -1));  // not ours: the destructor must not clear it
    return Outcome{nullptr, answered};
  }

  std::filesystem::create_directories(socket_folder, ec);
  if (ec) return fail(AppError::io(ec, "create " + socket_folder.string()));
  ::chmod(socket_folder.c_str(), 0700);
  self->socket_path_ = socket_path(lock_folder, socket_folder);
  // We hold the data folder's lock, and the name is this data folder's, so a
  // socket file left there is stale.
  ::unlink(self->socket_path_.c_str());
  sockaddr_un addr{};
  if (!fill_address(addr, self->socket_path_)) {
    log::warn(kTarget, "instance socket path too long; a second launch cannot reach this one: " +
                           self->socket_path_.string());
    (void)!::ftruncate(self->lock_fd_, 0);
    return Outcome{std::move(self)};
  }
  self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (self->listen_fd_ < 0) return fail(errno_error("instance socket"));
  mode_t old_mask = ::umask(0077);  // the socket file is the owner's alone
  int bound = ::bind(self->listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old_mask);
  if (bound == 0) ::chmod(self->socket_path_.c_str(), 0600);
  if (bound != 0 || ::listen(self->listen_fd_, 8) != 0) return fail(errno_error("bind " + self->socket_path_.string()));
  TRY(record_socket(self->lock_fd_, self->socket_path_));
  if (::pipe2(self->stop_pipe_, O_CLOEXEC) != 0) return fail(errno_error("instance pipe"));
  self->on_second_launch_ = std::move(on_second_launch);
  self->thread_ = std::thread([raw = self.get()] { raw->serve(); });
  return Outcome{std::move(self)};
}

void SingleInstance::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Only this user's own launches may ask.
    ucred peer{};
    socklen_t len = sizeof peer;
    bool same_user = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid();
    char request[16] = {};
    bool asked = same_user && wait_readable(client, 2000) && ::recv(client, request, sizeof request - 1, 0) > 0 &&
                 std::string_view(request) == kShowRequest;
    if (asked) {
      ::send(client, "ok\n", 3, MSG_NOSIGNAL);
      try {
        if (on_second_launch_) on_second_launch_();
      } catch (...) {
        log::error(kTarget, "second-launch handler failed");
      }
    }
    ::close(client);
  }
}

SingleInstance::~SingleInstance() {
  if (stop_pipe_[1] >= 0) {
    (void)!::write(stop_pipe_[1], "x", 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]})
    if (fd >= 0) ::close(fd);
  if (listen_fd_ >= 0) ::unlink(socket_path_.c_str());
  if (lock_fd_ >= 0) {
    (void)!::ftruncate(lock_fd_, 0);  // no socket to ask any more
    ::close(lock_fd_);                // releases the lock
  }
}

}  // namespace tovra::shell

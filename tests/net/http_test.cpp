#include "net/http.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../shell/loopback_client.hpp"
#include "log.hpp"

namespace tovra::net {
namespace {

using namespace std::chrono_literals;

int connect_raw(uint16_t port) {
  int fd = test::connect_raw(port);
  if (fd < 0) ADD_FAILURE() << "connect";
  return fd;
}

void send_text(int fd, std::string_view text) { EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }

// Whether the server closed `fd`; `limit` only bounds a failing wait.
bool closed_by_server(int fd, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
  }
  return false;
}

bool still_open(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

// Reads what arrives on `fd` until `text` is among it.
bool receives(int fd, std::string_view text, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  std::string got;
  char buf[4096];
  while (std::chrono::steady_clock::now() < end && got.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got.find(text) != std::string::npos;
}

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

constexpr std::string_view kHold = "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n";
constexpr std::string_view kUpgrade = "GET /upgrade HTTP/1.1\r\nHost: x\r\n\r\n";

// A server whose "/hold" requests stay in progress until released, whose
// "/upgrade" requests leave HTTP (as an event stream does) and whose other
// requests get "ok".
class Fixture {
 public:
  explicit Fixture(Limits limits) {
    auto bound = Server::bind(0, limits, "tovra::net");
    EXPECT_TRUE(bound.has_value());
    server = std::move(*bound);
    server->serve([this](const std::shared_ptr<Session>& s) {
      std::string_view target(s->request().target().data(), s->request().target().size());
      if (target == "/hold") {
        s->await_answer();
        holds.push_back(s);
        ++held;
        return;
      }
      if (target == "/upgrade") {
        upgraded.push_back(std::make_shared<Session::Upgrade>(s->upgrade()));
        ++upgrades;
        return;
      }
      Response res{http::status::ok, s->request().version()};
      res.body() = "ok";
      res.keep_alive(s->request().keep_alive());
      res.prepare_payload();
      s->send(std::move(res), Session::After::Continue);
    });
  }
  // Stops serving before the lists the handler fills go.
  ~Fixture() { server->stop(); }

  void release() {
    server->mailbox()->post([this] {
      for (auto& weak : holds) {
        auto s = weak.lock();
        if (!s) continue;
        Response res{http::status::ok, s->request().version()};
        res.body() = "released";
        res.prepare_payload();
        s->send(std::move(res), Session::After::Close);
      }
      holds.clear();
    });
  }

  uint16_t port() const { return server->port(); }
  test::HttpReply get() const {
    test::HttpCall call;
    call.headers = {{"Host", "x"}};
    return test::http_call(port(), call);
  }

  std::unique_ptr<Server> server;
  std::vector<std::weak_ptr<Session>> holds;                 // I/O thread
  std::vector<std::shared_ptr<Session::Upgrade>> upgraded;  // I/O thread
  std::atomic<int> held{0};
  std::atomic<int> upgrades{0};
};

TEST(HttpServer, AtTheCapTheOldestIdleConnectionMakesRoomNeverABusyOrUpgradedOne) {
  Limits limits;
  limits.max_connections = 4;
  limits.head_timeout = 60s;  // only the cap closes connections here
  Fixture f(limits);

  int busy = connect_raw(f.port());
  send_text(busy, kHold);
  int upgraded = connect_raw(f.port());
  send_text(upgraded, kUpgrade);
  ASSERT_TRUE(eventually([&] { return f.held == 1 && f.upgrades == 1; }));
  int idle1 = connect_raw(f.port());
  ASSERT_TRUE(eventually([&] { return f.server->open_connections() == 3; }));
  int idle2 = connect_raw(f.port());
  ASSERT_TRUE(eventually([&] { return f.server->open_connections() == 4; }));

  // At the cap: the oldest connection without a request head goes.
  int idle3 = connect_raw(f.port());
  EXPECT_TRUE(closed_by_server(idle1));
  EXPECT_TRUE(still_open(idle2));
  EXPECT_TRUE(still_open(busy));
  EXPECT_TRUE(still_open(upgraded));

  // A request still gets through, in the room of the next idle one.
  auto reply = f.get();
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "ok");
  EXPECT_TRUE(closed_by_server(idle2));
  EXPECT_TRUE(still_open(busy));
  EXPECT_TRUE(still_open(upgraded));

  // The request in progress was never cut off: its answer arrives.
  f.release();
  EXPECT_TRUE(receives(busy, "released"));
  for (int fd : {busy, upgraded, idle1, idle2, idle3}) ::close(fd);
}

TEST(HttpServer, ConnectionsThatDoNotCompleteAHeadInTimeAreClosed) {
  Limits limits;
  limits.head_timeout = 200ms;
  limits.keep_alive_idle = 200ms;
  Fixture f(limits);

  int silent = connect_raw(f.port());
  int partial = connect_raw(f.port());
  send_text(partial, "GET / HTTP/1.1\r\nHo");
  int kept = connect_raw(f.port());
  send_text(kept, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(receives(kept, "ok"));

  EXPECT_TRUE(closed_by_server(silent));
  EXPECT_TRUE(closed_by_server(partial));
  EXPECT_TRUE(closed_by_server(kept));  // idle after its answer
  EXPECT_TRUE(eventually([&] { return f.server->open_connections() == 0; }));
  EXPECT_EQ(f.get().status, 200);
  for (int fd : {silent, partial, kept}) ::close(fd);
}

int highest_open_descriptor() {
  int highest = 2;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (dirent* entry = ::readdir(dir)) highest = std::max(highest, std::atoi(entry->d_name));
    ::closedir(dir);
  }
  return highest;
}

double cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST(HttpServer, OutOfDescriptorsAcceptPausesInsteadOfSpinning) {
  Limits limits;
  limits.max_connections = 10000;  // the descriptor limit is met first
  limits.accept_backoff = 100ms;
  Fixture f(limits);
  std::atomic<bool> paused{false};
  log::set_observer([&](log::Level, const std::string& line) {
    if (line.find("accept failed") != std::string::npos) paused = true;
  });

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Room for a few connections only, all of them busy: nothing can be closed
  // to make room for the rest, which wait in the listen queue.
  rlimit tight = saved;
  const int highest = highest_open_descriptor();
  tight.rlim_cur = rlim_t(highest + 1 + 6);
  // Free numbers below the highest one would count as room too: fill them.
  std::vector<int> fillers;
  for (;;) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    if (fd >= highest) {
      ::close(fd);
      break;
    }
    fillers.push_back(fd);
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

  // The clients live in a child process, so they take none of our descriptors.
  // It makes system calls only (this process has threads).
  const uint16_t port = f.port();
  pid_t child = ::fork();
  if (child == 0) {
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (int i = 0; i < 40; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        (void)!::send(fd, kHold.data(), kHold.size(), MSG_NOSIGNAL);
    }
    for (;;) ::pause();
  }
  ASSERT_GT(child, 0);

  EXPECT_TRUE(eventually([&] { return paused.load(); })) << f.held.load() << " held, " << f.server->open_connections() << " open, limit " << tight.rlim_cur;
  EXPECT_GT(f.held.load(), 0);
  // A loop retrying accept at once would burn a whole core; pausing between
  // tries costs next to nothing. CPU time, unlike wall time, does not grow
  // when the machine is busy.
  double before = cpu_seconds();
  std::this_thread::sleep_for(1s);
  double used = cpu_seconds() - before;
  EXPECT_LT(used, 0.3) << "CPU seconds spent in one second while out of descriptors";

  ::setrlimit(RLIMIT_NOFILE, &saved);
  for (int fd : fillers) ::close(fd);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  f.release();
  log::set_observer(nullptr);
  // With descriptors back, the server accepts again.
  EXPECT_EQ(f.get().status, 200);
}

}  // namespace
}  // namespace tovra::net
